// Speed of data retrieval on 1 MP images: GetAcquiredData of a kinetic series that
// usb-type21-88.ini's simulated USB camera took and holds as 16-bit pixels in its acquisition
// memory, delivered as 32-bit values; and the 16-to-32-bit mirror and quarter-turn copies cycling
// through as many source images; each beside memcpy of the same destination bytes. The series is as
// many images as a quarter more than the last-level cache holds (32 to 512), or the counts
// ORVEL_BENCH_IMAGES gives ("300", or "32,300" for one run of each); every result shows its count
// as the counter "images".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ShippedCameraRig.h"
#include "WorkingSet.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "head/ImageOrientation.h"
#include "head/Micro.h"

namespace {

constexpr uint32_t kSuccess = ShippedCameraRig::kSuccess;
constexpr int32_t kSide = 1024;
constexpr uint32_t kImagePixels = kSide * kSide;
constexpr int kKineticSeries = 3;
constexpr int kImage = 4;
// The camera's time runs fast: a series takes as long as the simulator needs to make its frames.
constexpr double kTimeScale = 1000.0;

// usb-type21-88.ini's USB camera (a 1024 x 1024 sensor of 16-bit pixels), initialised through the
// C API once for the whole run: its store holds a series as 16-bit pixels.
ShippedCameraRig& Camera() {
    static ShippedCameraRig camera("usb-type21-88.ini", kTimeScale);
    return camera;
}

// A kinetic series of `images` whole-sensor images at the shortest exposure, taken as a program
// takes it; false when the camera did not end idle.
bool TakeSeries(uint32_t images) {
    int width = 0;
    int height = 0;
    if (GetDetector(&width, &height) != kSuccess || width != kSide || height != kSide ||
        SetAcquisitionMode(kKineticSeries) != kSuccess || SetReadMode(kImage) != kSuccess ||
        SetImage(1, 1, 1, kSide, 1, kSide) != kSuccess || SetExposureTime(0.0f) != kSuccess ||
        SetNumberAccumulations(1) != kSuccess ||
        SetNumberKinetics(static_cast<int>(images)) != kSuccess || StartAcquisition() != kSuccess) {
        return false;
    }
    int status = ORVEL_ACQUIRING;
    while (GetStatus(&status) == kSuccess && status == ORVEL_ACQUIRING) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status == ORVEL_IDLE;
}

// What is measured is the widening of 16-bit pixels: the store must hold them so.
bool HeldAs16BitPixels() {
    const Micro::TStoredSeries* const series = CurrentMicro()->GetStoredSeries();
    return series != nullptr && series->imagesHeld && series->prepared.plan.store16Bit;
}

// The camera holds a series of `images` images, every one of them made, as 16-bit pixels.
bool HoldsSeriesOf16BitImages(uint32_t images) {
    return Camera().Initialised() && TakeSeries(images) && Camera().FramesMade() == images &&
           HeldAs16BitPixels();
}

constexpr int64_t kMostImages = 4096;

// The counts of ORVEL_BENCH_IMAGES (whole numbers from 1 to kMostImages, separated by commas),
// else the images whose 16-bit pixels fill the working set.
std::vector<int64_t> SeriesSizes() {
    std::vector<int64_t> sizes;
    if (const char* given = std::getenv("ORVEL_BENCH_IMAGES")) {
        std::istringstream list(given);
        for (std::string item; std::getline(list, item, ',');) {
            char* end = nullptr;
            const long long count = std::strtoll(item.c_str(), &end, 10);
            if (end != item.c_str() && *end == '\0' && count >= 1 && count <= kMostImages) {
                sizes.push_back(count);
            }
        }
    }
    if (sizes.empty()) {
        sizes.push_back(static_cast<int64_t>(WorkingSetBytes() / (uint64_t{kImagePixels} * 2)));
    }
    return sizes;
}

// Runs a benchmark once for each series size, its argument the image count.
void ForEachSeriesSize(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("images");
    for (const int64_t images : SeriesSizes()) {
        benchmark->Arg(images);
    }
}

void CountImages(benchmark::State& state, uint64_t images) {
    state.counters["images"] = static_cast<double>(images);
}

void BM_GetAcquiredData16To32(benchmark::State& state) {
    const auto images = static_cast<uint32_t>(state.range(0));
    CountImages(state, images);
    if (!HoldsSeriesOf16BitImages(images)) {
        state.SkipWithError("the simulated camera took no series of 16-bit images");
        return;
    }
    std::vector<int32_t> destination(uint64_t{images} * kImagePixels);
    for (auto _ : state) {
        if (GetAcquiredData(destination.data(), destination.size()) != 20002) {
            state.SkipWithError("GetAcquiredData failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(destination.size() * sizeof(int32_t)));
}

// memcpy of the same destination bytes from memory of the series' 16-bit size (read twice over,
// as the destination is twice as wide).
void BM_MemcpyOfTheSeries(benchmark::State& state) {
    const auto images = static_cast<uint64_t>(state.range(0));
    CountImages(state, images);
    const uint64_t sourceBytes = images * kImagePixels * 2;
    std::vector<uint8_t> source(sourceBytes, 1);
    std::vector<int32_t> destination(images * kImagePixels);
    auto* const bytes = reinterpret_cast<uint8_t*>(destination.data());
    for (auto _ : state) {
        std::memcpy(bytes, source.data(), sourceBytes);
        std::memcpy(bytes + sourceBytes, source.data(), sourceBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(2 * sourceBytes));
}

// One 1 MP image at a time, cycling through a working set of 16-bit sources.
template <class Copy>
void RunOrientation(benchmark::State& state, Copy copy) {
    const auto images = static_cast<uint64_t>(state.range(0));
    CountImages(state, images);
    std::vector<uint16_t> sources((images + 1) * kImagePixels, 7);  // memcpy reads two images
    std::vector<uint32_t> destination(kImagePixels);
    uint64_t k = 0;
    for (auto _ : state) {
        copy(destination.data(), sources.data() + (k % images) * kImagePixels);
        benchmark::ClobberMemory();
        ++k;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImagePixels * 4);
}

void BM_FlipImage16To32(benchmark::State& state) {
    RunOrientation(
        state, [](uint32_t* to, const uint16_t* from) { FlipImage(to, from, kSide, kSide, 1, 1); });
}

void BM_RotateImage16To32(benchmark::State& state) {
    RunOrientation(
        state, [](uint32_t* to, const uint16_t* from) { RotateImage(to, from, kSide, kSide, 1); });
}

// The other sense, whose source rows are taken from the bottom up.
void BM_RotateImage16To32OtherWay(benchmark::State& state) {
    RunOrientation(
        state, [](uint32_t* to, const uint16_t* from) { RotateImage(to, from, kSide, kSide, 2); });
}

// memcpy of one image's destination bytes (two 16-bit images' worth of source).
void BM_MemcpyOfAnImage(benchmark::State& state) {
    RunOrientation(state, [](uint32_t* to, const uint16_t* from) {
        std::memcpy(to, from, uint64_t{kImagePixels} * 4);
    });
}

BENCHMARK(BM_GetAcquiredData16To32)
    ->Apply(ForEachSeriesSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyOfTheSeries)
    ->Apply(ForEachSeriesSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FlipImage16To32)->Apply(ForEachSeriesSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateImage16To32)->Apply(ForEachSeriesSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RotateImage16To32OtherWay)->Apply(ForEachSeriesSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfAnImage)->Apply(ForEachSeriesSize)->Unit(benchmark::kMicrosecond);

}  // namespace
