// Whether an AD channel's pixels travel and store as 16-bit values.
#pragma once

#include <cstdint>

#include "settings/ChannelRecord.h"

// A channel of at most 16 bits: its raw counts fit a 16-bit pixel.
inline bool FitsSixteenBitPixels(const TChannelRecord& channel) {
    constexpr int32_t kLargest16BitDepth = 16;
    return channel.mBitDepth <= kLargest16BitDepth;
}
