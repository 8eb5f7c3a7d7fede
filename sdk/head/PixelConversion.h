// One pixel value carried into another pixel width: widened as it is, or narrowed with
// saturation so that 32-bit values past 65535 read 65535 in 16 bits.
#pragma once

#include <algorithm>
#include <limits>

template <typename Out, typename In>
constexpr Out ConvertPixel(In value) {
    if constexpr (sizeof(Out) < sizeof(In)) {
        return static_cast<Out>(std::min<In>(value, std::numeric_limits<Out>::max()));
    } else {
        return static_cast<Out>(value);
    }
}
