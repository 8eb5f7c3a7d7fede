// Conversion of computed values back into a pixel type: values below 0, and NaN, become 0;
// values above the type's largest become the largest. Filters never wrap a result.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "util/RoundToInt.h"

// The value rounded to the nearest integer (ties to even) within the pixel type's range.
template <typename T>
T RoundedPixel(double value) {
    constexpr double kLargest = std::numeric_limits<T>::max();
    if (!(value > 0.0)) {
        return T{0};
    }
    if (value >= kLargest) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(static_cast<uint32_t>(RoundToInt(value)));
}

// floor(value + 0.5) within the pixel type's range.
template <typename T>
T FlooredPixel(double value) {
    return RoundedPixel<T>(std::floor(value + 0.5));
}

// An integer within the pixel type's range.
template <typename T>
T ClampedPixel(int64_t value) {
    if (value <= 0) {
        return T{0};
    }
    if (value >= int64_t{std::numeric_limits<T>::max()}) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(value);
}
