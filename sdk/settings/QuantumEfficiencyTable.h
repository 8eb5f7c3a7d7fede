// The spectral response table of a sensor (quantum efficiency against wavelength, one column per
// output amplifier) that count conversion uses for photons: read from a text file of rows
// "wavelength <tab> response [<tab> response]" and interpolated linearly between rows.
#pragma once

#include <array>
#include <cstdint>
#include <istream>

class TQuantumEfficiencyTable {
public:
    static constexpr int32_t kMaxRows = 100;
    static constexpr int32_t kMaxColumns = 2;
    // A table needs this many rows to be usable.
    static constexpr int32_t kMinRows = 3;
    // The value Interpolate reports whenever it cannot interpolate.
    static constexpr float kNotInterpolated = 100.0f;

    // Results of Interpolate.
    static constexpr int32_t kInterpolated = 0;
    static constexpr int32_t kOutsideTable = 1;
    static constexpr int32_t kNoSuchColumn = 2;

    // Empties the table: no rows, no columns, every value and both wavelength limits 0.
    void Clear();

    // Replaces the table by the rows of `stream`, read line by line (a line longer than 62
    // characters ends the reading after its first 62). Lines shorter than 2 characters and lines
    // holding a backslash are skipped; other lines give up to three numbers separated by white
    // space. The column count is that of the last line with a number, less one. A row is kept
    // only when its wavelength is finite and above the last kept one (above 0 for the first).
    // True when 3 to 100 rows were kept; otherwise (also for more than 100 rows, which are
    // refused rather than cut) false with the table empty.
    bool Read(std::istream& stream);

    // The response of `column` at `wavelength`, linear between the two neighbouring rows, into
    // `*result` (may be null). kOutsideTable for a wavelength outside the rows (or not a
    // number) and for an empty table, kNoSuchColumn for a column the file did not carry; in
    // both cases `*result` is kNotInterpolated.
    int32_t Interpolate(float wavelength, uint32_t column, float* result) const;

    int32_t GetRowCount() const { return miRowCount; }
    int32_t GetColumnCount() const { return miColumnCount; }
    float GetMinimumWavelength() const { return mMinimumWavelength; }
    float GetMaximumWavelength() const { return mMaximumWavelength; }

private:
    struct TRow {
        float wavelength = 0.0f;
        std::array<float, kMaxColumns> responses{};
    };

    bool KeepRow(const TRow& row);

    std::array<float, kMaxRows> maWavelengths{};
    std::array<std::array<float, kMaxRows>, kMaxColumns> maResponses{};
    float mMinimumWavelength = 0.0f;
    float mMaximumWavelength = 0.0f;
    int32_t miRowCount = 0;
    int32_t miColumnCount = 0;
};
