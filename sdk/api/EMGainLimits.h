// The EM gain bounds of the current camera in its current mode: the head controller's range,
// with the lower bound raised to the count conversion's minimum in the linear modes.
#pragma once

#include <cstdint>

// Writes the bounds through `low` and `high`; answers the head controller's code (20002). The
// caller holds the global SDK lock.
uint32_t GetEMGainLimits(int32_t* low, int32_t* high);
