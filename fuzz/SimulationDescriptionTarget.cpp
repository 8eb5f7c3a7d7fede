// The simulation description the simulated machine reads from the file ORVEL_SIMULATION names:
// a refusal is its own exception; anything else escaping the reader is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ScratchFolder.h"
#include "sim/config/SimulationDescriptionReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        OrvelSim::SimulationDescriptionReader::ReadText(
            std::string_view(reinterpret_cast<const char*>(data), size),
            OrvelFuzz::ScratchFolder::Path());
    } catch (const OrvelSim::SimulationDescriptionError&) {
    }
    return 0;
}
