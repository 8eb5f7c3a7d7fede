// Single-precision logarithm and exponential as the head's calibration arithmetic takes them
// (widened to double, narrowed back), and an integer power; shared by the EM gain and
// temperature conversions. A math error (the logarithm of a value not above 0, a result beyond
// the double range) throws TOrvelException with code 103, as all SDK math does.
#pragma once

#include <cstdint>

#include "util/OrvelException.h"

inline float LogFloat(float value) {
    return static_cast<float>(OrvelMath::Log(static_cast<double>(value)));
}

inline float ExpFloat(float value) {
    return static_cast<float>(OrvelMath::Exp(static_cast<double>(value)));
}

inline double PowInt(double x, int32_t n) {
    return OrvelMath::Pow(x, static_cast<double>(n));
}
