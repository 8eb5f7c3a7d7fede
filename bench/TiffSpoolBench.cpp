// Spooling a 1-megapixel 16-bit series (1 GiB of pixels) to TIFF files through the TIFF spooler,
// beside plain write() calls of the same pixel bytes; both timed to the end of the series and a
// syncfs, so the figures include getting the data to disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "files/TiffSpooler.h"

namespace {

// Sets the TIFF spooler's throughput beside that of raw writes, with one 2 MiB image repeated 512
// times. The image and the setup are made before the timed loop; each round then builds a new
// spooler, resets it, writes the images in index order and finishes it before the sync. The raw
// benchmark puts the same pixels back to back in one file, without headers. Both empty the scratch
// folder between rounds with the clock stopped.
constexpr int32_t kSide = 1024;
constexpr uint32_t kPixels = kSide * kSide;
constexpr uint32_t kImages = 512;  // 1 GiB of 16-bit pixels
constexpr int32_t kLimitMB = 2048;

std::vector<uint16_t> Image() {
    std::vector<uint16_t> image(kPixels);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The remainder is below 65521, so the cast loses nothing: i = 2114 gives 65534 % 65521 =
        // 13.
        image[i] = static_cast<uint16_t>(i * 31 % 65521);
    }
    return image;
}

TAcquisitionSetup SensorSetup() {
    TAcquisitionSetup setup;
    setup.mNumberSubImages = 1;
    setup.mSubImages.emplace_back(1, kSide, kSide, 1);
    setup.mHBin.push_back(1);
    setup.mVBin.push_back(1);
    setup.mSeriesLength = static_cast<int32_t>(kImages);
    return setup;
}

void BM_TiffSpooler(benchmark::State& state) {
    const ScratchFolder folder("tiffbench");
    const std::vector<uint16_t> image = Image();
    const TAcquisitionSetup setup = SensorSetup();
    const std::string stem = folder.Path("series");
    for (auto _ : state) {
        TTiffSpooler<uint16_t> spooler(stem.c_str(), setup, kLimitMB, true);
        spooler.Reset();
        for (uint32_t i = 0; i < kImages; ++i) {
            if (!spooler.WriteImage(i, image.data(), kPixels)) {
                state.SkipWithError("image refused");
            }
        }
        spooler.Finish();
        folder.Sync();
        // Empty syncs too, so the removal reaches the disk off the clock and is not charged to the
        // next round.
        state.PauseTiming();
        folder.Empty();
        state.ResumeTiming();
    }
    // The product is taken in 64 bits: three rounds make 3221225472 bytes, more than a signed
    // 32-bit integer holds.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImages * kPixels * 2);
}

void BM_PlainWrite(benchmark::State& state) {
    const ScratchFolder folder("tiffbench");
    const std::vector<uint16_t> image = Image();
    const std::string name = folder.Path("series.raw");
    for (auto _ : state) {
        const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (uint32_t i = 0; i < kImages; ++i) {
            // The descriptor's own offset advances by 2097152 bytes per image; a short count is
            // treated as a failure, like -1.
            if (::write(descriptor, image.data(), kPixels * 2) !=
                static_cast<ssize_t>(kPixels * 2)) {
                state.SkipWithError("write failed");
            }
        }
        ::close(descriptor);
        folder.Sync();
        state.PauseTiming();
        folder.Empty();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImages * kPixels * 2);
}

BENCHMARK(BM_TiffSpooler)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
