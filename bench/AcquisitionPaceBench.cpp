// Long kinetic series at real time (time scale 1) on a PCI camera (default.ini) and a USB camera
// (usb-emccd.ini), read mode 4 at the shortest exposure and longer ones, a sub-image and the whole
// sensor, as a user's program takes them: GetAcquisitionTimings, StartAcquisition, GetStatus until
// the series ends, GetAcquiredData of every image. Each result gives the frames the camera made,
// the images delivered, the series' time on the wall clock against frames x the reported kinetic
// cycle, and their ratio from StartAcquisition's return (counter "pace": 1 is the reported pace;
// "start_s" is StartAcquisition's own time, the program's loading); beside them the SDK clock's
// time of the series and the camera's own pace from the times it made its frames ("camera_pace").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "ShippedCameraRig.h"
#include "api/orvelsdk.h"
#include "util/Clock.h"

namespace {

constexpr uint32_t kSuccess = ShippedCameraRig::kSuccess;
constexpr int kKineticSeries = 3;
constexpr int kImage = 4;

// Arguments: images, image side in pixels (a centred square), exposure in milliseconds.
void BM_KineticSeriesAtRealTime(benchmark::State& state, const char* description) {
    ShippedCameraRig rig(description, 1.0);
    if (!rig.Initialised()) {
        state.SkipWithError("Initialize failed");
        return;
    }
    const auto images = static_cast<int>(state.range(0));
    const auto side = static_cast<int>(state.range(1));
    const float exposure = static_cast<float>(state.range(2)) / 1000.0f;
    int width = 0;
    int height = 0;
    GetDetector(&width, &height);
    const int left = (width - side) / 2 + 1;
    const int bottom = (height - side) / 2 + 1;
    if (SetAcquisitionMode(kKineticSeries) != kSuccess || SetReadMode(kImage) != kSuccess ||
        SetImage(1, 1, left, left + side - 1, bottom, bottom + side - 1) != kSuccess ||
        SetExposureTime(exposure) != kSuccess || SetNumberAccumulations(1) != kSuccess ||
        SetNumberKinetics(images) != kSuccess) {
        state.SkipWithError("the camera refused the series");
        return;
    }
    float exposed = 0.0f, accumulate = 0.0f, kinetic = 0.0f;
    GetAcquisitionTimings(&exposed, &accumulate, &kinetic);
    std::vector<int32_t> data(static_cast<size_t>(side) * side * images);
    double delivered = 0.0;
    double clock = 0.0;
    double starting = 0.0;  // StartAcquisition's own time
    double reading = 0.0;   // GetAcquiredData's
    bool complete = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const uint64_t clockStart = OrvelUtility::SdkClock::Microseconds();
        if (StartAcquisition() != kSuccess) {
            state.SkipWithError("StartAcquisition failed");
            return;
        }
        starting = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        int status = ORVEL_ACQUIRING;
        while (GetStatus(&status) == kSuccess && status == ORVEL_ACQUIRING) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto ended = std::chrono::steady_clock::now();
        complete = GetAcquiredData(data.data(), data.size()) == kSuccess && complete;
        reading = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
        delivered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clock = static_cast<double>(OrvelUtility::SdkClock::Microseconds() - clockStart) / 1e6;
        state.SetIterationTime(delivered);
    }
    const double reported = static_cast<double>(kinetic) * images;
    state.counters["frames"] = static_cast<double>(rig.FramesMade());
    state.counters["lost"] = static_cast<double>(images) - static_cast<double>(rig.FramesMade());
    state.counters["data"] = complete ? 1.0 : 0.0;
    state.counters["reported_s"] = reported;
    state.counters["delivered_s"] = delivered;
    // The series' pace from StartAcquisition's return: its own time is the program's loading,
    // before the camera starts.
    state.counters["pace"] = (delivered - starting) / reported;
    // The SDK clock runs slower than the wall clock only where the camera could not make its
    // frames in time (a loaded machine); the camera's own frame times give its pace unaffected.
    state.counters["clock_s"] = clock;
    state.counters["start_s"] = starting;
    state.counters["read_s"] = reading;
    const std::vector<double> times = rig.FrameTimes();
    if (times.size() > 1) {
        state.counters["camera_pace"] = (times.back() - times.front()) / 1e6 /
                                        (static_cast<double>(times.size() - 1) * kinetic);
    }
}

// The series measured: 1000 sub-images at the shortest exposure, where the host's own time per
// frame weighs most; 200 at 20 and at 50 ms; 300 whole frames at the shortest exposure, where the
// size of the data weighs most.
void SeriesOf(benchmark::internal::Benchmark* b) {
    b->Args({1000, 128, 0})->Args({200, 128, 20})->Args({200, 128, 50})->Args({300, 512, 0});
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK_CAPTURE(BM_KineticSeriesAtRealTime, pci, "default.ini")->Apply(SeriesOf);
BENCHMARK_CAPTURE(BM_KineticSeriesAtRealTime, usb, "usb-emccd.ini")
    ->Args({1000, 128, 0})
    ->Args({300, 512, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
