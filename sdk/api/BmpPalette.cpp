// Palette text files read into bitmap colour tables.
#include "api/BmpPalette.h"

#include <fstream>

namespace {

// Reads one number into `component`, which keeps its value when nothing could be read.
void ReadComponent(std::istream& stream, uint32_t& component) {
    // A failed extraction may store 0 in its target, so the number goes into a local first and the
    // component is touched only on success.
    unsigned int value = 0;
    if (stream >> value) {
        component = static_cast<uint32_t>(value);
    }
}

}  // namespace

TBmpPalette::TBmpPalette() {
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto grey = static_cast<uint32_t>(i);
        SetEntry(i, grey, grey, grey);
    }
}

TBmpPalette TBmpPalette::FromFile(const std::string& name) {
    TBmpPalette palette;
    std::ifstream file(name);
    if (!file.is_open()) {
        return palette;
    }
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    // The stream state is tested before each entry, so the entry in which reading fails is still
    // stored, and those after it keep the constructor's grey.
    for (std::size_t i = 0; i < kEntries && !file.fail(); ++i) {
        ReadComponent(file, red);
        ReadComponent(file, green);
        ReadComponent(file, blue);
        palette.SetEntry(i, red, green, blue);
    }
    return palette;
}

void TBmpPalette::SetEntry(std::size_t index, uint32_t red, uint32_t green, uint32_t blue) {
    // The bitmap format wants blue first. The casts keep the low 8 bits, so 300 is stored as 44.
    uint8_t* const entry = &mBytes[index * 4];
    entry[0] = static_cast<uint8_t>(blue);
    entry[1] = static_cast<uint8_t>(green);
    entry[2] = static_cast<uint8_t>(red);
    entry[3] = 0;
}
