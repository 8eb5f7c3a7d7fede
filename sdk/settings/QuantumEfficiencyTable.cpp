// Reading and interpolation of a spectral response table.
#include "settings/QuantumEfficiencyTable.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// A line holds at most this many characters; a longer one is cut there and ends the file.
constexpr std::streamsize kMaxLineChars = 62;
constexpr std::size_t kMinLineChars = 2;
constexpr std::size_t kNumbersPerLine = 3;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Up to three decimal numbers at the start of `text`, each after optional white space; stops at
// the first text that is no number. Independent of the C library's locale. Returns the count.
std::size_t ScanNumbers(std::string_view text, std::array<float, kNumbersPerLine>& numbers) {
    std::size_t count = 0;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    while (count < numbers.size()) {
        while (position != end && IsBlank(*position)) {
            ++position;
        }
        if (position != end && *position == '+' && position + 1 != end && position[1] != '-' &&
            position[1] != '+') {
            ++position;
        }
        const auto [next, error] = std::from_chars(position, end, numbers[count]);
        if (error != std::errc{}) {
            break;
        }
        position = next;
        ++count;
    }
    return count;
}

}  // namespace

void TQuantumEfficiencyTable::Clear() {
    maWavelengths.fill(0.0f);
    for (auto& column : maResponses) {
        column.fill(0.0f);
    }
    mMinimumWavelength = 0.0f;
    mMaximumWavelength = 0.0f;
    miRowCount = 0;
    miColumnCount = 0;
}

bool TQuantumEfficiencyTable::Read(std::istream& stream) {
    Clear();
    char line[kMaxLineChars + 1] = {};
    while (stream.good()) {
        stream.getline(line, sizeof line);
        const std::string_view text(line);
        if (text.size() < kMinLineChars || text.find('\\') != std::string_view::npos) {
            continue;
        }
        std::array<float, kNumbersPerLine> numbers{};
        const std::size_t count = ScanNumbers(text, numbers);
        if (count == 0) {
            continue;
        }
        miColumnCount = static_cast<int32_t>(count) - 1;
        if (!KeepRow({numbers[0], {numbers[1], numbers[2]}})) {
            Clear();
            return false;
        }
    }
    if (miRowCount < kMinRows) {
        Clear();
        return false;
    }
    mMinimumWavelength = maWavelengths[0];
    mMaximumWavelength = maWavelengths[miRowCount - 1];
    return true;
}

// Rows that do not raise the wavelength are dropped; false only when a row should be kept but
// the table is full.
bool TQuantumEfficiencyTable::KeepRow(const TRow& row) {
    const float previous = miRowCount == 0 ? 0.0f : maWavelengths[miRowCount - 1];
    if (!std::isfinite(row.wavelength) || !(row.wavelength > previous)) {
        return true;
    }
    if (miRowCount == kMaxRows) {
        return false;
    }
    maWavelengths[miRowCount] = row.wavelength;
    for (std::size_t column = 0; column < maResponses.size(); ++column) {
        maResponses[column][miRowCount] = row.responses[column];
    }
    ++miRowCount;
    return true;
}

int32_t TQuantumEfficiencyTable::Interpolate(float wavelength, uint32_t column,
                                             float* result) const {
    if (result != nullptr) {
        *result = kNotInterpolated;
    }
    if (!(wavelength >= mMinimumWavelength && wavelength <= mMaximumWavelength)) {
        return kOutsideTable;
    }
    if (column >= static_cast<uint32_t>(miColumnCount)) {
        return kNoSuchColumn;
    }
    if (miRowCount < 2) {
        return kOutsideTable;
    }
    // The last row whose wavelength lies below the one asked for (or the first row).
    int32_t below = miRowCount - 2;
    while (below > 0 && maWavelengths[below] >= wavelength) {
        --below;
    }
    const auto& responses = maResponses[column];
    const double low = maWavelengths[below];
    const double high = maWavelengths[below + 1];
    const double value = responses[below] + (wavelength - low) *
                                                (responses[below + 1] - responses[below]) /
                                                (high - low);
    if (result != nullptr) {
        *result = static_cast<float>(value);
    }
    return kInterpolated;
}
