// Timing of one delay-generator channel (the gate or one external output). The width comes
// first and the delay second, while the control interfaces take and give the delay first.
#pragma once

#include "settings/DDGTime.h"

struct TDDGChannelTiming {
    TDDGTime width;
    TDDGTime delay;

    // Equal when both delays and both widths are equal.
    friend bool operator==(const TDDGChannelTiming&, const TDDGChannelTiming&) = default;
};
