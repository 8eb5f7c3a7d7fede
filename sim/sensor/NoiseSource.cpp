// Seeded uniform, normal and Poisson draws.
#include "sim/sensor/NoiseSource.h"

#include <cmath>

namespace OrvelSim {

double NoiseSource::UniformOpenClosed() {
    // 53 random bits, shifted into (0, 1].
    const uint64_t bits = mEngine() >> 11;
    return (static_cast<double>(bits) + 1.0) * 0x1.0p-53;
}

double NoiseSource::Normal(double mean, double deviation) {
    if (!(deviation > 0.0)) {
        return mean;
    }
    return mean + deviation * mStandardNormal(mEngine);
}

uint64_t NoiseSource::Poisson(double mean) {
    if (!(mean > 0.0) || !std::isfinite(mean)) {
        return 0;
    }
    std::poisson_distribution<uint64_t> poisson(mean);
    return poisson(mEngine);
}

}  // namespace OrvelSim
