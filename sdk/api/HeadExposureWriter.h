// Exposure times written straight into the head's timing generator, as the SRN readout scheme
// takes them: the trigger kind and frame-transfer flag of the settings' readout scheme, the
// settings' clock values, under the global SDK lock.
#pragma once

#include <cstdint>
#include <span>

class Micro;
class TAcqData;

// The shortest and longest time the timing generator can give with the prescaler it chose.
struct TExposureRange {
    float shortest = 0.0f;
    float longest = 0.0f;
};

// Programs `times` (1 to 16) and fills `adjusted` (as long as `times`) with what the generator
// really gives, and `range`. The head controller's result: 20002, 20068 when a block cannot be
// built for the times, else the failing head write's code.
uint32_t WriteExposureTimesToHead(Micro& micro, const TAcqData& settings,
                                  std::span<const float> times, std::span<float> adjusted,
                                  TExposureRange& range);
