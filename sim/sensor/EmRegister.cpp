// Stage-by-stage sampling of EM multiplication.
#include "sim/sensor/EmRegister.h"

#include <algorithm>
#include <cmath>

namespace OrvelSim {

EmRegister::EmRegister(int32_t stages, double stageProbability)
    : mStages(std::max(stages, 0)),
      mP(std::clamp(stageProbability, 0.0, 0.999)),
      mLogKeep(std::log1p(-mP)) {}

double EmRegister::MeanAfter(int64_t stages) const {
    return std::exp(static_cast<double>(stages) * std::log1p(mP));
}

// One electron through r stages is a branching process with offspring 1 + Bernoulli(p):
// mean m = (1 + p)^r, variance (1 - p) (1 + p)^(r - 1) (m - 1).
double EmRegister::VarianceAfter(int64_t stages) const {
    if (stages <= 0 || mP <= 0.0) {
        return 0.0;
    }
    const double mean = MeanAfter(stages);
    return (1.0 - mP) * MeanAfter(stages - 1) * (mean - 1.0);
}

// Births in one stage of a packet of n electrons, given that there is at least one: inverse
// transform over the binomial probabilities divided by P(at least one).
uint64_t EmRegister::NewElectronsGivenSome(uint64_t electrons, double someProbability,
                                           NoiseSource& noise) const {
    const double n = static_cast<double>(electrons);
    const double u = noise.UniformOpenClosed();
    double term = n * mP * std::exp((n - 1.0) * mLogKeep) / someProbability;
    double cumulative = term;
    uint64_t births = 1;
    while (u > cumulative && births < electrons) {
        term *=
            (n - static_cast<double>(births)) / static_cast<double>(births + 1) * mP / (1.0 - mP);
        cumulative += term;
        ++births;
    }
    return births;
}

uint64_t EmRegister::Multiply(uint64_t electrons, NoiseSource& noise) const {
    if (electrons == 0 || mP <= 0.0 || mStages == 0) {
        return electrons;
    }
    uint64_t packet = electrons;
    int64_t stage = 0;
    while (stage < mStages && packet < kExactLimit) {
        // log P(no new electron in a stage) for the whole packet.
        const double logNone = static_cast<double>(packet) * mLogKeep;
        const double some = -std::expm1(logNone);
        if (some <= 0.0) {
            break;
        }
        // Stages passed without a single new electron: geometric in `some`.
        const double quiet =
            some >= 1.0 ? 0.0 : std::floor(std::log(noise.UniformOpenClosed()) / logNone);
        if (quiet >= static_cast<double>(mStages - stage)) {
            return packet;
        }
        stage += static_cast<int64_t>(quiet);
        packet += NewElectronsGivenSome(packet, some, noise);
        ++stage;
    }
    const int64_t remaining = mStages - stage;
    if (remaining <= 0) {
        return packet;
    }
    const double n = static_cast<double>(packet);
    const double out =
        noise.Normal(n * MeanAfter(remaining), std::sqrt(n * VarianceAfter(remaining)));
    constexpr double kMostElectrons = 1e15;  // far beyond any full well; keeps the cast defined
    return static_cast<uint64_t>(std::llround(std::clamp(out, n, std::max(n, kMostElectrons))));
}

}  // namespace OrvelSim
