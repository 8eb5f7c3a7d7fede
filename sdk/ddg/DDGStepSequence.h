// Step law of a gate-step series: how much a delay or width grows from frame to frame.
// Only the stored law and coefficients live here so far; the step arithmetic comes with the
// delay-generator control.
#pragma once

#include <cstdint>

class TDDGStepSequence {
public:
    static constexpr int32_t kModeOff = 100;

    // Mode 0 constant, 1 exponential, 2 logarithmic, 3 linear, 100 off.
    int32_t GetMode() const { return mMode; }

private:
    int32_t mMode = kModeOff;
    // One (first, second) coefficient pair per step law 0 to 3.
    double mCoefficients[4][2] = {};
};
