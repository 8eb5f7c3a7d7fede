// Rounding of sequencer times up to whole ticks of a time grid.
#pragma once

namespace PatternTiming {

// `time` rounded up to a whole number of ticks of 1/`ticksPerSecond` s: a time within 0.1 tick
// above a grid point rounds down to it, and nothing is below one tick (0 and NaN give one).
float RoundUpToTickGrid(float time, float ticksPerSecond);

}  // namespace PatternTiming
