// Spooling a series of 1-megapixel 16-bit images (1 GiB) to disk through the spooled store's
// chain (dispatch thread and single-file or multi-image spooler), beside plain write() calls of
// the same bytes in the same file layout and folder; all timed to Finish and syncfs. And the
// images lost while the default simulated camera's frame stream (512 x 512 16-bit frames at its
// shortest frame time, 1 ms) is spooled with the default configuration.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "acquisition/AcqMemManager.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBufferAllocator.h"
#include "util/Clock.h"

namespace {

constexpr uint32_t kImagePixels = 1024 * 1024;
constexpr uint32_t kImages = 512;  // 1 GiB of 16-bit pixels
constexpr uint64_t kImageBytes = uint64_t{kImagePixels} * 2;
constexpr uint64_t kMultiFileSize = 31457280;  // the configuration's default
constexpr uint32_t kFilesPerDirectory = 10;

// The camera device's buffer: heap memory of a fixed size.
class HeapAllocator final : public TCircularBufferAllocator {
public:
    explicit HeapAllocator(uint32_t sizeMB) : mSizeMB(sizeMB), mMemory(uint64_t{sizeMB} * 262144) {}
    void Allocate(uint32_t*& buffer, uint32_t pixels) override {
        buffer = uint64_t{pixels} * 4 <= mMemory.size() * 4 ? mMemory.data() : nullptr;
    }
    void Allocate(uint16_t*& buffer, uint32_t pixels) override {
        buffer = uint64_t{pixels} * 2 <= mMemory.size() * 4
                     ? reinterpret_cast<uint16_t*>(mMemory.data())
                     : nullptr;
    }
    void Release(uint32_t*) override {}
    void Release(uint16_t*) override {}
    uint32_t GetMemorySizeMB(uint32_t& size) override {
        size = mSizeMB;
        return 20002;
    }

private:
    uint32_t mSizeMB;
    std::vector<uint32_t> mMemory;
};

std::vector<uint16_t> Image(uint32_t seed, uint32_t pixels) {
    std::vector<uint16_t> image(pixels);
    for (uint32_t k = 0; k < pixels; ++k) {
        image[k] = static_cast<uint16_t>((k * 31 + seed * 7) % 65521);
    }
    return image;
}

void WriteAll(int file, const char* data, uint64_t bytes, uint64_t offset) {
    while (bytes > 0) {
        const ssize_t done = ::pwrite(file, data, bytes, static_cast<off_t>(offset));
        if (done <= 0) {
            return;
        }
        data += done;
        bytes -= static_cast<uint64_t>(done);
        offset += static_cast<uint64_t>(done);
    }
}

// Plain write() of the same bytes: one file per image, or back to back in data files of the
// multi-image size (an image never straddling two) in numbered directories.
void PlainWrites(const ScratchFolder& folder, bool multiImage, const std::vector<uint16_t>& image) {
    const char* data = reinterpret_cast<const char*>(image.data());
    if (!multiImage) {
        for (uint32_t k = 0; k < kImages; ++k) {
            char name[32];
            std::snprintf(name, sizeof(name), "img%010u.dat", k);
            const int file = ::open(folder.Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            WriteAll(file, data, kImageBytes, 0);
            ::close(file);
        }
        return;
    }
    const std::string stem = folder.Path("series");
    ::mkdir(stem.c_str(), 0777);
    const uint64_t perFile = kMultiFileSize / kImageBytes;
    int file = -1;
    for (uint32_t k = 0; k < kImages; ++k) {
        const uint64_t number = k / perFile;
        if (k % perFile == 0) {
            if (file >= 0) {
                ::close(file);
            }
            const std::string directory =
                stem + "/SpoolDirectory" + std::to_string(number / kFilesPerDirectory);
            ::mkdir(directory.c_str(), 0777);
            file = ::open((directory + "/SpoolData" + std::to_string(number) + ".dat").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0666);
        }
        WriteAll(file, data, kImageBytes, (k % perFile) * kImageBytes);
    }
    ::close(file);
}

// Argument 0: single files, 1: multi-image files. The ring holds 64 images, so the producer
// never laps it and every image is written.
void BM_Spool(benchmark::State& state) {
    const bool multiImage = state.range(0) != 0;
    const ScratchFolder folder("spoolbench");
    HeapAllocator allocator(128);
    TAcqMemManager manager(&allocator);
    TAcqMemConfig config = manager.GetConfig();
    config.Compression = false;
    config.MultiImageFiles = multiImage;
    config.miImageWidth = 1024;
    config.miImageHeight = 1024;
    manager.SetConfig(config);
    const std::vector<uint16_t> image = Image(1, kImagePixels);
    for (auto _ : state) {
        state.PauseTiming();
        folder.Empty();
        const std::string stem = multiImage ? folder.Path("series") : folder.Path("img");
        if (manager.CreateSpooledStore16(kImages, kImagePixels, 1, stem.c_str(), 0, nullptr,
                                         nullptr) != 0) {
            state.SkipWithError("no spooled store");
            break;
        }
        TCircularBufferType<uint16_t>* const ring = manager.GetCircularBuffer16();
        state.ResumeTiming();
        for (uint32_t k = 0; k < kImages; ++k) {
            std::memcpy(ring->GetImagePointer(k), image.data(), kImageBytes);
            ring->Update(k + 1);
        }
        manager.FinishSpooling();
        folder.Sync();
        if (manager.GetSpoolWriteFailures() != 0) {
            state.SkipWithError("images refused");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImages * kImageBytes));
}
BENCHMARK(BM_Spool)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainWrite(benchmark::State& state) {
    const bool multiImage = state.range(0) != 0;
    const ScratchFolder folder("spoolbench");
    const std::vector<uint16_t> image = Image(1, kImagePixels);
    for (auto _ : state) {
        state.PauseTiming();
        folder.Empty();
        state.ResumeTiming();
        PlainWrites(folder, multiImage, image);
        folder.Sync();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImages * kImageBytes));
}
BENCHMARK(BM_PlainWrite)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The head controller's place: told of every image.
class AnnouncementCounter final : public TAcquisitionMemoryStoreListener {
public:
    void OnImage(uint32_t, uint32_t) override { ++announcements; }
    uint64_t announcements = 0;
};

// The default simulated camera's frame stream: 512 x 512 16-bit frames every millisecond into
// the device's ring (its default 48 MiB), announced as they land; argument 1 spools compressed
// (the default configuration), 0 uncompressed.
void BM_CameraStreamLostImages(benchmark::State& state) {
    constexpr uint32_t kPixels = 512 * 512;
    constexpr uint32_t kFrames = 2000;
    const ScratchFolder folder("spoolbench");
    HeapAllocator allocator(48);
    TAcqMemManager manager(&allocator);
    TAcqMemConfig config = manager.GetConfig();
    config.Compression = state.range(0) != 0;
    manager.SetConfig(config);
    const std::vector<uint16_t> frame = Image(3, kPixels);
    uint64_t lost = 0;
    for (auto _ : state) {
        folder.Empty();
        AnnouncementCounter counter;
        if (manager.CreateSpooledStore16(kFrames, kPixels, 1, folder.Path("series").c_str(), 0,
                                         &counter, nullptr) != 0) {
            state.SkipWithError("no spooled store");
            break;
        }
        TCircularBufferType<uint16_t>* const ring = manager.GetCircularBuffer16();
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        uint32_t taken = 0;
        while (taken < kFrames) {
            // Every frame the camera has finished by now is in its slot.
            const uint64_t elapsed = OrvelUtility::SdkClock::Microseconds() - start;
            const auto due = static_cast<uint32_t>(std::min<uint64_t>(elapsed / 1000 + 1, kFrames));
            for (; taken < due; ++taken) {
                std::memcpy(ring->GetImagePointer(taken), frame.data(), kPixels * 2);
            }
            ring->Update(taken);
            OrvelUtility::SdkClock::Sleep(0);
        }
        manager.FinishSpooling();
        std::vector<uint16_t> back(kPixels);
        for (uint32_t k = 0; k < kFrames; ++k) {
            if (!manager.GetStore16()->ReadImage(k, back.data())) {
                ++lost;
            }
        }
    }
    state.counters["lost"] = static_cast<double>(lost) / static_cast<double>(state.iterations());
    state.counters["frames"] = kFrames;
}
BENCHMARK(BM_CameraStreamLostImages)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
