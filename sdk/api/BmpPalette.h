// The 256 colours of an 8-bit bitmap, as the file stores them (blue, green, red, 0), read from a
// palette text file of "red green blue" triples or left as the grey ramp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class TBmpPalette {
public:
    static constexpr std::size_t kEntries = 256;
    static constexpr std::size_t kBytes = kEntries * 4;

    // The grey ramp: entry i is (i, i, i).
    TBmpPalette();

    // Entries read in order from the text file `name`, three whitespace-separated numbers each
    // (red, green, blue; low 8 bits kept, a minus sign taken modulo 2^32). Once a number cannot
    // be read, that entry keeps the previous entry's components for the numbers it lacks and
    // every later entry is grey. A file that cannot be opened (an empty name) gives the ramp.
    static TBmpPalette FromFile(const std::string& name);

    std::span<const uint8_t, kBytes> Bytes() const { return mBytes; }

private:
    void SetEntry(std::size_t index, uint32_t red, uint32_t green, uint32_t blue);

    std::array<uint8_t, kBytes> mBytes{};
};
