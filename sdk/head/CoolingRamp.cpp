// The cooling rate control's step rule.
#include "head/CoolingRamp.h"

#include <cmath>
#include <limits>

namespace {

constexpr int32_t kCoolerOff = -999;

// Truncation toward zero, saturated to int (a reading is a finite float here).
int32_t TruncToInt(double value) {
    const double t = std::trunc(value);
    if (t <= std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    if (t >= std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(t);
}

}  // namespace

TCoolingRampStep NextCoolingRampStep(int32_t requested, float current, float step,
                                     int32_t threshold) {
    const double c = current;
    const double s = step;
    if (requested == kCoolerOff) {
        // Warm by one step above the threshold; switch off once within a step of it.
        if (threshold <= c + s) {
            return {kCoolerOff, true};
        }
        return {TruncToInt(c + s), false};
    }
    if (std::fabs(requested - c) <= s) {
        return {requested, false};
    }
    if (c > requested) {
        const double v = c - s;
        if (v > threshold && requested < threshold) {
            return {threshold, false};
        }
        return {TruncToInt(v - 0.5), false};
    }
    const double v = c + s;
    if (v < threshold) {
        return {TruncToInt(v + 0.5), false};
    }
    return {requested, false};
}
