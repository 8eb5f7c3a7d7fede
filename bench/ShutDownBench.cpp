// Time of a camera's ShutDown at real time (SDK time scale 1), on the shipped USB EMCCD camera and
// the default PCI camera: what a user's every program waits for at its end, and what a second
// program that asks for the camera meanwhile waits for too. The start-up before each ShutDown is
// not timed (InitializeBench times the pair at a fast clock).
#include <benchmark/benchmark.h>

#include <string>

#include "ShippedCameraRig.h"

namespace {

constexpr double kRealTime = 1.0;

void ShutDownAtRealTime(benchmark::State& state, const std::string& description) {
    ShippedCameraRig rig(description, kRealTime);
    if (!rig.Initialised()) {
        state.SkipWithError("Initialize failed");
        return;
    }
    for (auto _ : state) {
        if (rig.ShutDownCamera() != ShippedCameraRig::kSuccess) {
            state.SkipWithError("ShutDown failed");
            return;
        }
        state.PauseTiming();
        const bool started = rig.InitialiseAgain();
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("Initialize failed");
            return;
        }
    }
}

void BM_ShutDownUsbEmccd(benchmark::State& state) {
    ShutDownAtRealTime(state, "usb-emccd.ini");
}
void BM_ShutDownPciDefault(benchmark::State& state) {
    ShutDownAtRealTime(state, "default.ini");
}
// Each start-up takes seconds at real time: a few rounds tell the figure.
BENCHMARK(BM_ShutDownUsbEmccd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ShutDownPciDefault)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
