// What the head structure decoders and encoders need of a count-conversion strategy: the shape of
// its sensitivity table, a checked store and a read, and the coding of a stored table.
#pragma once

#include <cstdint>
#include <span>

class TCountConvert;

struct TSensitivityShape {
    int32_t rows = 0;    // I: 4, or 8 for products 17, 18 and 26
    int32_t gains = 0;   // J: 3
    int32_t states = 0;  // K: 2
};

// Implemented by the count-conversion strategies that hold a sensitivity table.
class ISensitivityTable {
public:
    virtual ~ISensitivityTable() = default;

    virtual TSensitivityShape GetSensitivityShape() const = 0;
    // Stores `value` at [i][j][k] and returns 0; returns 1 and stores nothing when an index is
    // outside the shape or the value is negative.
    virtual int32_t SetSensitivity(float value, int32_t i, int32_t j, int32_t k) = 0;
    // The entry [i][j][k]; indices are within the shape.
    virtual float GetSensitivity(int32_t i, int32_t j, int32_t k) const = 0;
};

// The sensitivity table of the settings record's count-conversion strategy, or null when there
// is no strategy or it holds no table.
ISensitivityTable* SensitivityTableOf(TCountConvert* countConvert);

// Hands every entry [i][j][k] of the stored table (32-bit little-endian floats at byte
// 4 × ((i × J + j) × K + k), i outermost) to SetSensitivity, whose result is ignored. Entries
// that do not lie wholly inside `block` are not read; they keep their values.
void ReadSensitivitiesFromEEPROM(ISensitivityTable& table, std::span<const uint8_t> block);
// The inverse: stores every entry [i][j][k] as a 32-bit little-endian float at the byte the
// reader takes it from. Entries that would not lie wholly inside `block` are not written.
void WriteSensitivitiesToEEPROM(const ISensitivityTable& table, std::span<uint8_t> block);
