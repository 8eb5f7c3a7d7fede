// The sensor's random draws against their laws: Poisson (table inversion below a mean of 10,
// transformed rejection above), normal and gamma moments over many samples, and the Poisson
// probabilities themselves, which moments alone would not pin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sim/sensor/NoiseSource.h"
#include "sim/sensor/PoissonSampler.h"

namespace {

using namespace OrvelSim;

struct Moments {
    double mean = 0.0;
    double variance = 0.0;
};

template <class Draw>
Moments Measure(size_t samples, Draw draw) {
    double sum = 0.0;
    double sumSquares = 0.0;
    for (size_t i = 0; i < samples; ++i) {
        const double value = draw();
        sum += value;
        sumSquares += value * value;
    }
    const double n = static_cast<double>(samples);
    const double mean = sum / n;
    return {mean, (sumSquares - n * mean * mean) / (n - 1.0)};
}

// Mean within 4 standard errors, variance within 4 standard errors of the sample variance
// (from the law's fourth central moment).
void ExpectMoments(const Moments& measured, double mean, double variance, double fourthMoment,
                   size_t samples) {
    const double n = static_cast<double>(samples);
    EXPECT_NEAR(measured.mean, mean, 4.0 * std::sqrt(variance / n));
    EXPECT_NEAR(measured.variance, variance,
                4.0 * std::sqrt((fourthMoment - variance * variance) / n));
}

TEST(PoissonSampler, DrawsHaveThePoissonMeanAndVariance) {
    constexpr size_t kSamples = 200000;
    NoiseSource noise(11);
    for (const double mean : {0.02, 0.7, 3.0, 9.99, 10.0, 37.5, 2500.0, 1e7}) {
        SCOPED_TRACE(mean);
        const PoissonSampler sampler(mean);
        const Moments measured =
            Measure(kSamples, [&] { return static_cast<double>(sampler.Draw(noise)); });
        // Poisson: fourth central moment mean (1 + 3 mean).
        ExpectMoments(measured, mean, mean, mean * (1.0 + 3.0 * mean), kSamples);
        // The generic draw takes the same path.
        const Moments generic =
            Measure(kSamples / 4, [&] { return static_cast<double>(noise.Poisson(mean)); });
        ExpectMoments(generic, mean, mean, mean * (1.0 + 3.0 * mean), kSamples / 4);
    }
}

// Each probability near the mean within 5 standard errors of its estimate, on both sides of
// the switch to rejection.
TEST(PoissonSampler, DrawsFollowThePoissonProbabilities) {
    constexpr size_t kSamples = 400000;
    NoiseSource noise(12);
    for (const double mean : {3.0, 12.0, 37.5}) {
        SCOPED_TRACE(mean);
        const PoissonSampler sampler(mean);
        const size_t top = static_cast<size_t>(mean + 5.0 * std::sqrt(mean)) + 1;
        std::vector<double> counts(top + 1, 0.0);
        for (size_t i = 0; i < kSamples; ++i) {
            const uint64_t k = sampler.Draw(noise);
            counts[std::min<size_t>(k, top)] += 1.0;
        }
        for (size_t k = 0; k < top; ++k) {
            const double kd = static_cast<double>(k);
            const double probability = std::exp(-mean + kd * std::log(mean) - std::lgamma(kd + 1));
            const double error = std::sqrt(probability * (1.0 - probability) / kSamples);
            EXPECT_NEAR(counts[k] / kSamples, probability, 5.0 * error + 1e-6) << k;
        }
    }
}

TEST(PoissonSampler, MeansThatAreNotPositiveAndFiniteGiveNoCharge) {
    NoiseSource noise(13);
    for (const double mean : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
        const PoissonSampler sampler(mean);
        EXPECT_EQ(sampler.Draw(noise), 0u) << mean;
        EXPECT_EQ(noise.Poisson(mean), 0u) << mean;
    }
}

// Moments, the whole shape (Kolmogorov-Smirnov at 1 %) and the far tails, which the
// generator reaches by a path of their own.
TEST(NoiseSource, NormalDrawsHaveTheirMomentsShapeAndTails) {
    constexpr size_t kSamples = 400000;
    NoiseSource noise(14);
    std::vector<double> z;
    z.reserve(kSamples);
    const Moments measured = Measure(kSamples, [&] {
        const double value = noise.Normal(500.0, 5.0);
        z.push_back((value - 500.0) / 5.0);
        return value;
    });
    ExpectMoments(measured, 500.0, 25.0, 3.0 * 625.0, kSamples);

    std::sort(z.begin(), z.end());
    double largest = 0.0;
    for (size_t i = 0; i < kSamples; ++i) {
        const double cdf = 0.5 * std::erfc(-z[i] / std::sqrt(2.0));
        largest = std::max({largest, cdf - static_cast<double>(i) / kSamples,
                            static_cast<double>(i + 1) / kSamples - cdf});
    }
    EXPECT_LT(largest, 1.63 / std::sqrt(static_cast<double>(kSamples)));

    for (const double bound : {2.0, 3.5, 4.5}) {
        const double expected = std::erfc(bound / std::sqrt(2.0));  // P(|z| > bound)
        const auto beyond = std::count_if(z.begin(), z.end(),
                                          [&](double value) { return std::abs(value) > bound; });
        EXPECT_NEAR(static_cast<double>(beyond) / kSamples, expected,
                    5.0 * std::sqrt(expected / kSamples) + 1.0 / kSamples)
            << bound;
    }
    EXPECT_EQ(noise.Normal(7.0, 0.0), 7.0) << "no deviation, no noise";
}

TEST(NoiseSource, GammaDrawsHaveTheirMoments) {
    constexpr size_t kSamples = 200000;
    NoiseSource noise(15);
    for (const double shape : {0.03, 0.5, 1.0, 3.7, 64.0}) {
        SCOPED_TRACE(shape);
        const Moments measured = Measure(kSamples, [&] { return noise.Gamma(shape); });
        // Gamma(k, 1): mean and variance k, fourth central moment 3k^2 + 6k.
        ExpectMoments(measured, shape, shape, 3.0 * shape * shape + 6.0 * shape, kSamples);
    }
    EXPECT_EQ(noise.Gamma(0.0), 0.0);
    EXPECT_EQ(noise.Gamma(-1.0), 0.0);
}

}  // namespace
