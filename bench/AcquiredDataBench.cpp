// Speed of data retrieval on 1 MP images: GetAcquiredData of a series held as 16-bit pixels in a
// simulated PCI camera's acquisition memory and delivered as 32-bit values, and the 16-to-32-bit
// mirror and quarter-turn copies cycling through as many source images; each beside memcpy of
// the same destination bytes. The series is as many images as a quarter more than the last-level
// cache holds (32 to 512), or the counts ORVEL_BENCH_IMAGES gives ("300", or "32,300" for one
// run of each); every result shows its count as the counter "images".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SimulatedPciProcess.h"
#include "WorkingSet.h"
#include "acquisition/AcqMem.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "head/ImageOrientation.h"

namespace {

constexpr int32_t kSide = 1024;
constexpr uint32_t kImagePixels = kSide * kSide;
constexpr uint32_t kRingImages = 4;

// A simulated PCI camera whose head controller stands in slot 0 of the API's tables with a
// store of `images` 16-bit images of 1 MP, every one of them announced as acquired.
class RetrievalRig {
public:
    explicit RetrievalRig(uint32_t images) : mFolder("orvel_acquired_data") {
        std::ofstream(mFolder.Path("detector.ini")) << "[System]\n";
        OrvelSim::CameraDescription camera;
        camera.section = "Camera1";
        camera.transport = OrvelSim::Transport::Pci;
        camera.cardIndex = 0;
        camera.headModel = "QU8C97_BV";
        OrvelSim::SimulationDescription description;
        description.cameras = {camera};
        mProcess.emplace(description);

        InstallApiSlotTables();
        gSlotAcqData[0] = std::make_unique<TAcqData>();
        TAcqData& settings = *gSlotAcqData[0];
        settings.mode = 3;
        settings.number_in_series = static_cast<int32_t>(images);
        settings.sub_images = {TTrackArea{1, kSide, kSide, 1, 1, 1}};
        settings.no_subimages = 1;
        gSlotPixelsPerImage[0].store(static_cast<int32_t>(kImagePixels));
        gSlotMicro[0] = std::make_unique<Micro>(mFolder.Path("detector.ini").c_str(), 0, nullptr);
        gSlotState[0].store(TSlotState::initialised);
        Micro& micro = *gSlotMicro[0];
        if (micro.OpenDevice(false) != 20002 ||
            micro.AllocateAcquisitionBuffer(kImagePixels, kRingImages) != 20002) {
            return;
        }
        TAcquisitionPlan plan;
        plan.acquisitionMode = 3;
        plan.imagePixels = kImagePixels;
        plan.numberOfImages = images;
        plan.accumulations = 1;
        plan.store16Bit = true;
        micro.SetAcquisitionPlan(plan);
        if (micro.PrepareAcquisitionMemory() != 20002) {
            return;
        }
        for (uint32_t frame = 1; frame <= images; ++frame) {
            micro.GetAcqMem()->GetCircularBuffer()->Update(frame);
        }
        mReady = true;
    }
    ~RetrievalRig() {
        gSlotMicro[0].reset();
        gSlotAcqData[0].reset();
        gSlotState[0].store(TSlotState::none);
    }
    RetrievalRig(const RetrievalRig&) = delete;
    RetrievalRig& operator=(const RetrievalRig&) = delete;

    bool Ready() const { return mReady; }

private:
    ScratchFolder mFolder;
    std::optional<SimulatedPciProcess> mProcess;
    bool mReady = false;
};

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
    RetrievalRig rig(images);
    if (!rig.Ready()) {
        state.SkipWithError("no simulated camera store");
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
