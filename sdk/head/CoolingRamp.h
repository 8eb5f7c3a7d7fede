// One step of the cooling rate control: where the target moves from the current sensor
// temperature, by at most one step, with the threshold below which the rate applies.
#pragma once

#include <cstdint>

struct TCoolingRampStep {
    int32_t target = 0;      // the target to write now
    bool switchOff = false;  // the cooler goes off instead (only for the off request)
};

// `requested` is the target asked for (-999: the cooler off), `current` the sensor reading,
// `step` the largest change of the target, `threshold` the temperature below which the rate
// applies.
TCoolingRampStep NextCoolingRampStep(int32_t requested, float current, float step,
                                     int32_t threshold);
