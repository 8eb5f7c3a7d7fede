// Conversions between the image model's pixel types: floats truncate toward zero (NaN and
// out-of-range values give -2147483648, never an undefined cast), 16-bit stores keep the low 16
// bits without saturation, 32-bit integers round to the nearest float.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace OrvelFiles {

// Truncation toward zero to 32 bits; NaN or a value outside the 32-bit range gives -2147483648.
constexpr int32_t TruncateToInt32(double value) {
    if (!(value >= -2147483648.0 && value < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// The low 16 bits of a 32-bit integer's two's-complement form.
constexpr uint16_t Low16(int32_t value) {
    return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

// The pixel `value` of element type From converted to element type To.
template <typename To, typename From>
constexpr To ConvertPixel(From value) {
    if constexpr (std::is_same_v<To, From>) {
        return value;
    } else if constexpr (std::is_same_v<To, float>) {
        return static_cast<float>(value);  // exact from 16 bits, nearest from 32 bits
    } else if constexpr (std::is_same_v<From, float>) {
        const int32_t truncated = TruncateToInt32(value);
        if constexpr (std::is_same_v<To, uint16_t>) {
            return Low16(truncated);
        } else {
            return truncated;
        }
    } else if constexpr (std::is_same_v<To, uint16_t>) {
        return Low16(value);  // from 32-bit signed
    } else {
        return static_cast<int32_t>(value);  // from 16-bit unsigned: zero extension
    }
}

}  // namespace OrvelFiles
