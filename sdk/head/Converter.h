// Converters between a head register's 16-bit value and the raw number its equation takes: a
// range check against a bit width, and a right shift that drops the low-order bits.
#pragma once

#include <cstdint>

// Used in both directions (register value to raw number when reading, raw number to register
// value when writing); a converter does not know which.
class IConverter {
public:
    virtual ~IConverter() = default;

    // The converted value; throws TOrvelException (code 101) when the value cannot be converted.
    virtual uint16_t ConvertValue(uint16_t _u16_value) const = 0;

protected:
    IConverter() = default;
    IConverter(const IConverter&) = default;
    IConverter& operator=(const IConverter&) = default;
};

// Passes values of at most `_u8_numberOfBits` bits unchanged and refuses larger ones; it never
// clamps.
class TConverterRangeCheck final : public IConverter {
public:
    static constexpr uint8_t kMaximumBits = 16;

    // Throws TOrvelException code 101 for a bit count above 16.
    explicit TConverterRangeCheck(uint8_t _u8_numberOfBits);

    // `_u16_value` itself; throws TOrvelException code 101 when it exceeds 2^bits - 1.
    uint16_t ConvertValue(uint16_t _u16_value) const override;

private:
    uint16_t mu16_maximumValue;
};

// Drops the `_u8_numberOfBitsToShift` low-order bits (a logical right shift; 16 gives 0).
class TConverterShiftRight final : public IConverter {
public:
    static constexpr uint8_t kMaximumShift = 16;

    // Throws TOrvelException code 101 for a count above 16.
    explicit TConverterShiftRight(uint8_t _u8_numberOfBitsToShift);

    uint16_t ConvertValue(uint16_t _u16_value) const override;

private:
    uint8_t mu8_numberOfBitsToShift;
};
