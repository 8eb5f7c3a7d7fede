// Time of a camera's start-up and shut-down: Initialize and ShutDown of the default simulated
// PCI camera (sim/systems/default.ini) through the C API, at SDK time 1000 times faster than real
// time, so what remains is the SDK's own work (files, head description, settings).
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>

#include "ScratchFolder.h"
#include "SimulatedPciProcess.h"
#include "api/orvelsdk.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "util/Clock.h"

namespace {

constexpr double kTimeScale = 1000.0;

// The default system's PCI camera behind the driver stand-in, with an empty detector.ini.
class StartUpRig {
public:
    StartUpRig() : mFolder("orvel_initialize") {
        OrvelUtility::SdkClock::SetTimeScale(kTimeScale);
        std::ofstream(mFolder.Path("detector.ini")) << "[System]\n";
        mProcess.emplace(OrvelSim::SimulationDescriptionReader::ReadFile(
            ORVEL_SOURCE_DIR "/sim/systems/default.ini"));
    }
    StartUpRig(const StartUpRig&) = delete;
    StartUpRig& operator=(const StartUpRig&) = delete;

    std::string Folder() const { return mFolder.Path(""); }

private:
    ScratchFolder mFolder;
    std::optional<SimulatedPciProcess> mProcess;
};

void BM_InitializeAndShutDown(benchmark::State& state) {
    StartUpRig rig;
    const std::string folder = rig.Folder();
    for (auto _ : state) {
        if (Initialize(folder.c_str()) != 20002) {
            state.SkipWithError("Initialize failed");
            ShutDown();
            return;
        }
        ShutDown();
    }
}
BENCHMARK(BM_InitializeAndShutDown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
