// The spool index ("Header.dat") of a multi-file series, opened for reading as a reopened spool
// folder is: its entries lead every read into a data file, so each read goes into a buffer of
// exactly the image's size, where an entry that reaches past it shows as an overrun.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ScratchFolder.h"
#include "acquisition/MultiSpooler.h"

namespace {

constexpr uint32_t kPixels = 100;
constexpr uint64_t kDataFileSize = 4 * kPixels * sizeof(uint16_t);

// Two data files of four images each, full length as the writer leaves them.
std::filesystem::path MakeSpoolFolder() {
    const std::filesystem::path stem = OrvelFuzz::ScratchFolder::Path() / "spool";
    const std::filesystem::path directory = stem / "SpoolDirectory0";
    std::filesystem::create_directories(directory);
    const std::vector<uint8_t> bytes(kDataFileSize, 0x5A);
    for (const char* name : {"SpoolData0.dat", "SpoolData1.dat"}) {
        OrvelFuzz::WriteFile(directory / name, bytes.data(), bytes.size());
    }
    return stem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path stem = MakeSpoolFolder();
    OrvelFuzz::WriteFile(stem / "Header.dat", data, size);
    TMultiSpooler<uint16_t> spooler(stem.c_str(), kDataFileSize, 2, 0);
    const uint32_t images = spooler.GetNumberOfImages();
    for (uint32_t image = 0; image < 10; ++image) {
        uint32_t pixels = 0;
        spooler.GetImageFileSize(image, pixels);
        spooler.IsImageSpooled(image);
        std::vector<uint16_t> back(kPixels);
        spooler.ReadImage(image, back.data(), kPixels);
    }
    spooler.IsImageSpooled(images);
    return 0;
}
