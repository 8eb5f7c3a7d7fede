// Inversion and transformed-rejection Poisson sampling.
#include "sim/sensor/PoissonSampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace OrvelSim {
namespace {

// log k!, from a table for small k and Stirling's series beyond (error far below 1e-12 there).
// Our own rather than lgamma, which writes a global and so is not safe across threads.
double LogFactorial(double k) {
    constexpr int kTabulated = 64;
    static const std::array<double, kTabulated> table = [] {
        std::array<double, kTabulated> values{};
        for (int i = 1; i < kTabulated; ++i) {
            values[static_cast<size_t>(i)] = values[static_cast<size_t>(i - 1)] + std::log(i);
        }
        return values;
    }();
    if (k < kTabulated) {
        return table[static_cast<size_t>(k)];
    }
    const double x = k + 1.0;
    const double inverse = 1.0 / x;
    const double inverse2 = inverse * inverse;
    return (x - 0.5) * std::log(x) - x + 0.5 * std::log(2.0 * std::numbers::pi) +
           inverse * (1.0 / 12.0 - inverse2 * (1.0 / 360.0 - inverse2 / 1260.0));
}

}  // namespace

PoissonSampler::PoissonSampler(double mean) {
    if (!(mean > 0.0) || !std::isfinite(mean)) {
        return;
    }
    mMean = mean;
    if (mean < kRejectionFrom) {
        BuildTable();
        return;
    }
    mLogMean = std::log(mean);
    mB = 0.931 + 2.53 * std::sqrt(mean);
    mA = -0.059 + 0.02483 * mB;
    mLogInverseAlpha = std::log(1.1239 + 1.1328 / (mB - 3.4));
    mVr = 0.9277 - 3.6224 / (mB - 2.0);
}

// The terms from the mode outward, each tail up to where it lies below the resolution of a
// uniform draw.
void PoissonSampler::BuildTable() {
    constexpr double kNegligible = 1e-18;
    const double mode = std::floor(mMean);
    const double atMode = std::exp(-mMean + mode * std::log(mMean) - LogFactorial(mode));
    // Each tail ends within about 9 standard deviations (and a few terms) of the mode: room for
    // both taken at once, as exposures build their tables anew.
    const auto tail = static_cast<size_t>(10.0 * std::sqrt(mMean) + 40.0);
    std::vector<double> below;
    below.reserve(tail);
    mCumulative.reserve(2 * tail + 1);
    double term = atMode;
    for (double k = mode; k > 0.0 && term > kNegligible; k -= 1.0) {
        term *= k / mMean;
        below.push_back(term);
    }
    mFirst = static_cast<uint64_t>(mode) - below.size();
    double cumulative = 0.0;
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        cumulative += *it;
        mCumulative.push_back(cumulative);
    }
    term = atMode;
    cumulative += term;
    mCumulative.push_back(cumulative);
    for (double k = mode + 1.0; term > kNegligible; k += 1.0) {
        term *= mMean / k;
        cumulative += term;
        mCumulative.push_back(cumulative);
    }
    const size_t slices = mCumulative.size();
    mGuide.resize(slices);
    uint32_t k = 0;
    for (size_t j = 0; j < slices; ++j) {
        const double edge = static_cast<double>(j) / static_cast<double>(slices);
        while (k + 1 < slices && mCumulative[k] <= edge) {
            ++k;
        }
        mGuide[j] = k;
    }
}

uint64_t PoissonSampler::Draw(NoiseSource& noise) const {
    if (mMean <= 0.0) {
        return 0;
    }
    if (mCumulative.empty()) {
        return DrawByRejection(noise);
    }
    const double u = noise.Uniform();
    const size_t slices = mGuide.size();
    size_t k = mGuide[std::min(static_cast<size_t>(u * static_cast<double>(slices)), slices - 1)];
    while (k < slices && u >= mCumulative[k]) {
        ++k;
    }
    return mFirst + k;
}

uint64_t PoissonSampler::DrawByRejection(NoiseSource& noise) const {
    for (;;) {
        const double u = noise.Uniform() - 0.5;
        const double v = noise.UniformOpenClosed();
        const double us = 0.5 - std::abs(u);
        const double k = std::floor((2.0 * mA / us + mB) * u + mMean + 0.43);
        if (us >= 0.07 && v <= mVr) {
            return static_cast<uint64_t>(k);
        }
        if (k < 0.0 || (us < 0.013 && v > us)) {
            continue;
        }
        if (std::log(v) + mLogInverseAlpha - std::log(mA / (us * us) + mB) <=
            -mMean + k * mLogMean - LogFactorial(k)) {
            return static_cast<uint64_t>(k);
        }
    }
}

}  // namespace OrvelSim
