// Read hooks that hide what the host writes to the SRN scratch registers.
#include "sim/head/ScratchRegisters.h"

namespace OrvelSim {

void RemoveScratchRegisters(RegisterMapDevice& controller) {
    for (const uint8_t reg : kScratchRegisters) {
        controller.SetReadHook(
            reg, [](const RegisterMapDevice::Bytes&) { return RegisterMapDevice::Bytes{}; });
    }
}

}  // namespace OrvelSim
