// Heads without the SRN scratch registers: registers 0xF6 and 0xF7 of their controller
// (device 112) take writes but always read back as zeros.
#pragma once

#include <cstdint>

#include "sim/i2c/RegisterMapDevice.h"

namespace OrvelSim {

inline constexpr uint8_t kScratchRegisters[] = {0xF6, 0xF7};

// Makes the scratch registers of `controller` read back zeros whatever was written.
void RemoveScratchRegisters(RegisterMapDevice& controller);

}  // namespace OrvelSim
