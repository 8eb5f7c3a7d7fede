// The seeded random source of a simulated sensor: the same seed and the same sequence of
// requests give the same numbers, so frames are reproducible.
#pragma once

#include <cstdint>
#include <random>

namespace OrvelSim {

class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed) : mEngine(seed) {}

    // Uniform in (0, 1].
    double UniformOpenClosed();
    double Normal(double mean, double deviation);
    uint64_t Poisson(double mean);

private:
    std::mt19937_64 mEngine;
    std::normal_distribution<double> mStandardNormal{0.0, 1.0};
};

}  // namespace OrvelSim
