// Single-precision logarithm and exponential as the head's calibration arithmetic takes them
// (widened to double, narrowed back), and an integer power; shared by the EM gain and
// temperature conversions.
#pragma once

#include <cmath>
#include <cstdint>

inline float LogFloat(float value) {
    return static_cast<float>(std::log(static_cast<double>(value)));
}

inline float ExpFloat(float value) {
    return static_cast<float>(std::exp(static_cast<double>(value)));
}

inline double PowInt(double x, int32_t n) {
    return std::pow(x, static_cast<double>(n));
}
