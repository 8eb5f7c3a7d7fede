// The first StartAcquisition after Initialize against a later one after a settings change, on the
// shipped PCI camera (default.ini) and USB camera (usb-emccd.ini), at SDK time 1000 times faster
// than real time. Each iteration initialises the camera again, sets a single image up, starts it
// (the first start), waits for its end, changes the image's binning and starts again (a later
// start). Counters: each start's own wall time and the process's CPU time during it, in ms, and
// "ratio", the first start's CPU time over the later one's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <thread>

#include "ShippedCameraRig.h"
#include "api/orvelsdk.h"
#include "util/ProfileReader.h"

namespace {

constexpr uint32_t kSuccess = ShippedCameraRig::kSuccess;
constexpr double kTimeScale = 1000.0;
constexpr int kSingleScan = 1;
constexpr int kImage = 4;
constexpr float kExposureSeconds = 0.01f;
// Past the time the profile reader waits before it trusts a parse of a file, with room for a
// coarse file-system clock.
constexpr auto kIniSettling =
    OrvelPlatform::ProfileReader::kTimeStampMargin + std::chrono::milliseconds(500);

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct StartCost {
    double wall = 0.0;
    double cpu = 0.0;
};

// StartAcquisition's own cost, then the wait for the image's end (not counted).
bool TimedStart(StartCost& cost) {
    const double cpu = ProcessCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    if (StartAcquisition() != kSuccess) {
        return false;
    }
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    cost.cpu = ProcessCpuSeconds() - cpu;
    int status = ORVEL_ACQUIRING;
    while (GetStatus(&status) == kSuccess && status == ORVEL_ACQUIRING) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool SetUpImage(int verticalBin) {
    int width = 0;
    int height = 0;
    return GetDetector(&width, &height) == kSuccess &&
           SetAcquisitionMode(kSingleScan) == kSuccess && SetReadMode(kImage) == kSuccess &&
           SetImage(1, verticalBin, 1, width, 1, height) == kSuccess &&
           SetExposureTime(kExposureSeconds) == kSuccess;
}

void BM_FirstAndLaterStart(benchmark::State& state, const char* description) {
    ShippedCameraRig rig(description, kTimeScale);
    if (!rig.Initialised()) {
        state.SkipWithError("Initialize failed");
        return;
    }
    // The SDK trusts its parse of an INI file only once the file is a few seconds old (a file
    // changed within the file system's time-stamp granularity is parsed anew at every read); a
    // user's detector.ini is older than that, and so is the rig's by the first start.
    std::this_thread::sleep_for(kIniSettling);
    StartCost first;
    StartCost later;
    StartCost firstSum;
    StartCost laterSum;
    for (auto _ : state) {
        state.PauseTiming();
        if (!rig.Reinitialise() || !SetUpImage(1)) {
            state.SkipWithError("the camera refused the image");
            return;
        }
        state.ResumeTiming();
        const bool firstStarted = TimedStart(first);
        state.PauseTiming();
        if (!firstStarted || !SetUpImage(2) || !TimedStart(later)) {
            state.SkipWithError("StartAcquisition failed");
            return;
        }
        state.ResumeTiming();
        state.SetIterationTime(first.wall);
        firstSum.wall += first.wall;
        firstSum.cpu += first.cpu;
        laterSum.wall += later.wall;
        laterSum.cpu += later.cpu;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_ms"] = 1e3 * firstSum.wall / runs;
    state.counters["first_cpu_ms"] = 1e3 * firstSum.cpu / runs;
    state.counters["later_ms"] = 1e3 * laterSum.wall / runs;
    state.counters["later_cpu_ms"] = 1e3 * laterSum.cpu / runs;
    state.counters["ratio"] = laterSum.cpu > 0.0 ? firstSum.cpu / laterSum.cpu : 0.0;
}

BENCHMARK_CAPTURE(BM_FirstAndLaterStart, pci, "default.ini")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstAndLaterStart, usb, "usb-emccd.ini")
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
