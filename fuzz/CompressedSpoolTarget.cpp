// A compressed spool series read back after one of its image files was replaced by the input
// (the first byte picks which): every image is read into a buffer of exactly its size, so a
// damaged file may fail its own image and its successors but never overrun or pass for another.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ScratchFolder.h"
#include "acquisition/SingleSpooler.h"
#include "acquisition/SpoolCompressor.h"

namespace {

constexpr uint32_t kPixels = 130;
constexpr uint32_t kImages = 10;

std::vector<uint16_t> Image(uint32_t image) {
    std::vector<uint16_t> pixels(kPixels);
    for (uint32_t k = 0; k < kPixels; ++k) {
        pixels[k] = static_cast<uint16_t>(image * 977u + k * k * 31u);
    }
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string stem = (OrvelFuzz::ScratchFolder::Path() / "c").string();
    TSingleSpooler<uint8_t, uint8_t> files(stem.c_str(), false);
    TSpoolCompressor<uint16_t> compressor(&files, kPixels, 2);
    for (uint32_t image = 0; image < kImages; ++image) {
        const std::vector<uint16_t> pixels = Image(image);
        compressor.WriteImage(image, pixels.data(), kPixels);
    }
    const uint32_t damaged = data[0] % kImages;
    OrvelFuzz::WriteFile(files.FileName(damaged), data + 1, size - 1);
    std::vector<uint16_t> back(kPixels);
    for (uint32_t image = 0; image < kImages; ++image) {
        compressor.ReadImage((image + damaged) % kImages, back.data(), kPixels);
    }
    compressor.Reset();
    return 0;
}
