// Writing a spooled series of 1-megapixel float frames (1 GiB) through the memory-mapped file
// stream, beside plain write() calls of the same bytes; both timed to close and syncfs, so the
// figures include getting the data to disk.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/OrvelFileMapStream.h"

namespace {

constexpr std::size_t kFrameBytes = 1024 * 1024 * sizeof(float);  // one 1 MP frame of floats
constexpr std::size_t kFrames = 256;                              // 1 GiB
constexpr uint64_t kMiB = 1024 * 1024;

// A scratch folder under the system's temporary folder (or $ORVEL_BENCH_DIR), removed at exit.
class ScratchFile {
public:
    ScratchFile() {
        const char* base = std::getenv("ORVEL_BENCH_DIR");
        std::string pattern = ((base != nullptr ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path()) /
                               "filemapbench_XXXXXX")
                                  .string();
        mFolder = ::mkdtemp(pattern.data());
        mPath = mFolder / "series.sif";
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    const std::string Name() const { return mPath.string(); }
    void Remove() const {
        std::error_code ignored;
        std::filesystem::remove(mPath, ignored);
    }
    // Flushes the file system that holds the file.
    void SyncFileSystem() const {
        const int folder = ::open(mFolder.c_str(), O_RDONLY | O_DIRECTORY);
        ::syncfs(folder);
        ::close(folder);
    }

private:
    std::filesystem::path mFolder;
    std::filesystem::path mPath;
};

std::vector<char> Frame() {
    std::vector<char> frame(kFrameBytes);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(i * 31 % 253);
    }
    return frame;
}

// Arguments: window and growth size in MiB. The spooler's 4 and 24 first; a larger growth step
// shows what the file system's size changes cost.
void BM_FileMapStream(benchmark::State& state) {
    const uint64_t window = static_cast<uint64_t>(state.range(0)) * kMiB;
    const uint64_t growth = static_cast<uint64_t>(state.range(1)) * kMiB;
    const ScratchFile file;
    const std::vector<char> frame = Frame();
    for (auto _ : state) {
        {
            TOrvelFileMap_fstream stream(file.Name().c_str(), window, growth,
                                         std::ios::out | std::ios::binary | std::ios::trunc);
            for (std::size_t i = 0; i < kFrames; ++i) {
                stream.write(frame.data(), static_cast<std::streamsize>(frame.size()));
            }
            if (stream.close() != 0 || !stream.good()) {
                state.SkipWithError("stream failed");
            }
        }
        file.SyncFileSystem();
        state.PauseTiming();
        file.Remove();
        file.SyncFileSystem();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrames * kFrameBytes));
}

void BM_PlainWrite(benchmark::State& state) {
    const ScratchFile file;
    const std::vector<char> frame = Frame();
    for (auto _ : state) {
        const int descriptor =
            ::open(file.Name().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (std::size_t i = 0; i < kFrames; ++i) {
            if (::write(descriptor, frame.data(), frame.size()) !=
                static_cast<ssize_t>(frame.size())) {
                state.SkipWithError("write failed");
            }
        }
        ::close(descriptor);
        file.SyncFileSystem();
        state.PauseTiming();
        file.Remove();
        file.SyncFileSystem();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrames * kFrameBytes));
}

BENCHMARK(BM_FileMapStream)
    ->Args({4, 24})
    ->Args({16, 256})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
