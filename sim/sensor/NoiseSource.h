// The seeded random source of a simulated sensor: the same seed and the same sequence of
// requests give the same numbers, so frames are reproducible.
#pragma once

#include <cstdint>

#include "sim/sensor/RandomBits.h"

namespace OrvelSim {

class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed) : mBits(seed) {}

    // Uniform in (0, 1].
    double UniformOpenClosed() {
        return (static_cast<double>(mBits.Next() >> 11) + 1.0) * 0x1.0p-53;
    }
    // Uniform in [0, 1).
    double Uniform() { return static_cast<double>(mBits.Next() >> 11) * 0x1.0p-53; }
    double Normal(double mean, double deviation);
    // Gamma law of the given shape and scale 1; 0 for a shape that is not positive.
    double Gamma(double shape);
    // For many draws of one mean, a PoissonSampler is faster.
    uint64_t Poisson(double mean);
    // A raw 64-bit word, e.g. to seed another source.
    uint64_t Bits() { return mBits.Next(); }

private:
    double StandardNormal();

    RandomBits mBits;
};

}  // namespace OrvelSim
