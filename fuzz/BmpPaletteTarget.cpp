// The palette text file SaveAsBmp reads its colours from: the input is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ScratchFolder.h"
#include "api/BmpPalette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "palette.pal").string();
    OrvelFuzz::WriteFile(path, data, size);
    TBmpPalette::FromFile(path);
    return 0;
}
