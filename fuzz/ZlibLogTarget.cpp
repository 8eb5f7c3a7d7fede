// The calibration utility's compressed log and calibration files, read back as its log window
// reads them: the input is the file; a refusal is the reader's own error.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "ScratchFolder.h"
#include "ui/ToolError.h"
#include "ui/ZlibFileStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = OrvelFuzz::ScratchFolder::Path() / "log.z";
    OrvelFuzz::WriteFile(path, data, size);
    try {
        ReadZlibFile(path);
    } catch (const TToolError&) {
    }
    return 0;
}
