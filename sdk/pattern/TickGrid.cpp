// Tick-grid rounding.
#include "pattern/TickGrid.h"

#include <cmath>

namespace PatternTiming {

// Rounds a time up to whole ticks in double precision, never below one tick.
float RoundUpToTickGrid(float time, float ticksPerSecond) {
    const double tick = 1.0 / static_cast<double>(ticksPerSecond);
    if (time == 0.0f || std::isnan(time)) {
        return static_cast<float>(tick);
    }
    // 2.05 ticks becomes 1.95 and rounds to 2; 2.2 becomes 2.1 and rounds to 3.
    const double ticks = (static_cast<double>(time) - 0.1 * tick) * ticksPerSecond;
    const double whole = ticks > 1.0 ? std::ceil(ticks) : 1.0;
    return static_cast<float>(whole * tick);
}

}  // namespace PatternTiming
