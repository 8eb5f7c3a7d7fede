// Stage-by-stage sampling of EM multiplication.
#include "sim/sensor/EmRegister.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvelSim {

EmRegister::EmRegister(int32_t stages, double stageProbability)
    : mStages(std::max(stages, 0)),
      mP(std::clamp(stageProbability, 0.0, 0.999)),
      mLogKeep(std::log1p(-mP)),
      mLogGrow(std::log1p(mP)),
      mWholeGrowth(Growth(mStages)),
      mWholeScale(Scale(mStages)) {
    for (uint64_t n = 1; n < kExactLimit; ++n) {
        PacketOdds& odds = mOdds[n];
        odds.logNone = static_cast<double>(n) * mLogKeep;
        odds.inverseLogNone = odds.logNone < 0.0 ? 1.0 / odds.logNone : 0.0;
        odds.some = -std::expm1(odds.logNone);
        odds.oneGivenSome = odds.some > 0.0
                                ? static_cast<double>(n) * mP *
                                      std::exp(static_cast<double>(n - 1) * mLogKeep) / odds.some
                                : 1.0;
    }
}

double EmRegister::MeanAfter(int64_t stages) const {
    return std::exp(static_cast<double>(stages) * mLogGrow);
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

double EmRegister::Growth(int64_t stages) const {
    return std::expm1(static_cast<double>(stages) * mLogGrow);
}

double EmRegister::Scale(int64_t stages) const {
    return (1.0 - mP) * MeanAfter(stages - 1);
}

// Births in one stage of a packet of n electrons, given that there is at least one: inverse
// transform over the binomial probabilities divided by P(at least one).
uint64_t EmRegister::NewElectronsGivenSome(uint64_t electrons, NoiseSource& noise) const {
    const double n = static_cast<double>(electrons);
    const double u = noise.UniformOpenClosed();
    double term = mOdds[electrons].oneGivenSome;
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

// n independent cascades through r stages add n (m - 1) electrons on average with variance
// n v; the gamma law of that mean and variance has shape n (m - 1) / ((1 - p) m') and scale
// (1 - p) m', m' = (1 + p)^(r - 1). It rounds up with probability equal to the fraction, so the
// mean stays exact.
uint64_t EmRegister::AddedByRemainingStages(uint64_t electrons, int64_t stages,
                                            NoiseSource& noise) const {
    const bool whole = stages == mStages;
    const double growth = whole ? mWholeGrowth : Growth(stages);  // m - 1
    const double scale = whole ? mWholeScale : Scale(stages);
    const double shape = static_cast<double>(electrons) * growth / scale;
    constexpr double kMostElectrons = 1e15;  // far beyond any full well; keeps the cast defined
    double added = scale * noise.Gamma(shape);
    if (!(added < kMostElectrons)) {
        added = kMostElectrons;  // also an overflowing gain, whose shape comes out as NaN
    }
    return static_cast<uint64_t>(std::floor(added + noise.Uniform()));
}

uint64_t EmRegister::Multiply(uint64_t electrons, NoiseSource& noise) const {
    if (electrons == 0 || mP <= 0.0 || mStages == 0) {
        return electrons;
    }
    uint64_t packet = electrons;
    int64_t stage = 0;
    while (stage < mStages && packet < kExactLimit) {
        const PacketOdds& odds = mOdds[packet];
        if (odds.some <= 0.0) {
            return packet;  // p too small for a single birth to be representable
        }
        // Stages passed without a single new electron: geometric in `some`.
        const double quiet =
            odds.some >= 1.0
                ? 0.0
                : std::floor(std::log(noise.UniformOpenClosed()) * odds.inverseLogNone);
        if (quiet >= static_cast<double>(mStages - stage)) {
            return packet;
        }
        stage += static_cast<int64_t>(quiet);
        packet += NewElectronsGivenSome(packet, noise);
        ++stage;
    }
    const int64_t remaining = mStages - stage;
    if (remaining <= 0) {
        return packet;
    }
    constexpr uint64_t kMostElectrons = 1'000'000'000'000'000ull;
    return std::min(packet, kMostElectrons) + AddedByRemainingStages(packet, remaining, noise);
}

// With u_r = E[exp(t Y_r)] - 1 after r stages, one stage maps u to u + p u (1 + u) (each electron
// stays, or becomes two, with its own future). A packet that leaves the exact stages with r
// stages to go takes the gamma law, per electron exp(t) (1 - t s_r)^(-(m_r - 1) / s_r). The larger
// of the two at every r bounds every stage the switch can happen at (the bound is a
// supermartingale along the packet's path).
double EmRegister::MomentGrowth(double t) const {
    double u = std::expm1(t);
    if (mP <= 0.0 || mStages == 0) {
        return u;
    }
    constexpr double kUnbounded = 1e300;
    double growth = 0.0;  // (1 + p)^r - 1, kept without cancellation
    for (int64_t stages = 1; stages <= mStages; ++stages) {
        u += mP * u * (1.0 + u);
        const double scale = (1.0 - mP) * (1.0 + growth);
        growth = (1.0 + mP) * growth + mP;
        const double gamma =
            t * scale < 1.0 ? std::expm1(t - growth / scale * std::log1p(-t * scale)) : kUnbounded;
        u = std::max(u, gamma);
        if (!(u < kUnbounded)) {
            return std::numeric_limits<double>::infinity();
        }
    }
    return u;
}

}  // namespace OrvelSim
