// Seeded uniform, normal, gamma and Poisson draws.
#include "sim/sensor/NoiseSource.h"

#include <cmath>

#include "sim/sensor/NormalZiggurat.h"
#include "sim/sensor/PoissonSampler.h"

namespace OrvelSim {

// Turns one stream of random words into draws of several laws. StandardNormal hands the ziggurat a
// first word plus callbacks for more when a candidate fails, and Normal and Gamma build on it.
// Draws use varying numbers of words, so adding or reordering one changes those that follow.
double NoiseSource::StandardNormal() {
    return NormalZiggurat::Tables().Draw(
        mBits.Next(), [this] { return UniformOpenClosed(); }, [this] { return mBits.Next(); });
}

double NoiseSource::Normal(double mean, double deviation) {
    // A zero, negative or NaN deviation consumes no random word.
    if (!(deviation > 0.0)) {
        return mean;
    }
    return mean + deviation * StandardNormal();
}

// Marsaglia and Tsang's squeeze method; shapes below 1 are boosted by one and scaled back with
// U^(1/shape).
double NoiseSource::Gamma(double shape) {
    if (!(shape > 0.0) || !std::isfinite(shape)) {
        return 0.0;
    }
    const double boosted = shape < 1.0 ? shape + 1.0 : shape;
    const double d = boosted - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    double value = 0.0;
    for (;;) {
        const double x = StandardNormal();
        const double root = 1.0 + c * x;
        // The logarithm of v below needs a positive cube.
        if (root <= 0.0) {
            continue;
        }
        const double v = root * root * root;
        const double u = UniformOpenClosed();
        const double x2 = x * x;
        // The polynomial test runs first, sparing both logarithms when it accepts.
        if (u < 1.0 - 0.0331 * x2 * x2 || std::log(u) < 0.5 * x2 + d * (1.0 - v + std::log(v))) {
            value = d * v;
            break;
        }
    }
    // Shape 0.5, for example, was drawn at 1.5 and is multiplied by U squared.
    if (shape < 1.0) {
        value *= std::pow(UniformOpenClosed(), 1.0 / shape);
    }
    return value;
}

uint64_t NoiseSource::Poisson(double mean) {
    return PoissonSampler(mean).Draw(*this);
}

}  // namespace OrvelSim
