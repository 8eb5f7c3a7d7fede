// The true EM gain law and the stage-by-stage multiplication register: G(0) = 1, monotonic in
// the register value and temperature, the calibration's anchor points, ageing, and the output
// distribution of single electrons against the gamma law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/sensor/EmGainLaw.h"
#include "sim/sensor/EmRegister.h"
#include "sim/sensor/NoiseSource.h"

namespace {

using namespace OrvelSim;

constexpr double kFitTemperature = -65.0;

TEST(EmGainLaw, GainIsOneWithTheRegisterAtZero) {
    EmGainParameters aged;
    aged.ageing = 0.3;
    for (const EmGainParameters& parameters : {EmGainParameters{}, aged}) {
        const EmGainLaw law(parameters);
        for (const double celsius : {-100.0, -65.0, 20.0}) {
            EXPECT_DOUBLE_EQ(law.Gain(0, celsius), 1.0) << celsius;
        }
    }
}

TEST(EmGainLaw, RisesWithRegisterValueAndWithFallingTemperature) {
    const EmGainLaw law{EmGainParameters{}};
    for (uint32_t x = 64; x <= EmGainLaw::kMaximumRegisterValue; x += 64) {
        EXPECT_GT(law.Gain(x, kFitTemperature), law.Gain(x - 64, kFitTemperature)) << x;
    }
    for (double celsius = -99.0; celsius <= 20.0; celsius += 1.0) {
        EXPECT_LT(law.Gain(3000, celsius), law.Gain(3000, celsius - 1.0)) << celsius;
    }
}

TEST(EmGainLaw, MeetsTheCalibrationAnchorsWhenNew) {
    const EmGainLaw law{EmGainParameters{}};
    EXPECT_NEAR(law.Gain(1800, kFitTemperature), 10.0, 1.0);
    EXPECT_NEAR(law.Gain(3300, kFitTemperature), 1000.0, 100.0);
}

TEST(EmGainLaw, AgeingLowersTheGain) {
    EmGainParameters aged;
    aged.ageing = 0.12;
    const EmGainLaw law(aged);
    const EmGainLaw fresh{EmGainParameters{}};
    EXPECT_LT(law.Gain(3300, kFitTemperature), 0.6 * fresh.Gain(3300, kFitTemperature));
}

TEST(EmGainLaw, RegisterValuesAboveTheRangeCountAsFullScale) {
    const EmGainLaw law{EmGainParameters{}};
    EXPECT_DOUBLE_EQ(law.Gain(100000, kFitTemperature), law.Gain(4095, kFitTemperature));
}

TEST(EmRegister, MeanGainIsTheLawsGain) {
    const EmGainLaw law{EmGainParameters{}};
    const EmRegister emRegister(law.Stages(), law.StageProbability(3300, kFitTemperature));
    EXPECT_NEAR(emRegister.MeanGain(), law.Gain(3300, kFitTemperature), 1e-6);
}

TEST(EmRegister, PassesChargeUnchangedWithoutMultiplication) {
    NoiseSource noise(1);
    const EmRegister off(512, 0.0);
    EXPECT_EQ(off.Multiply(37, noise), 37u);
    const EmRegister on(512, 0.01);
    EXPECT_EQ(on.Multiply(0, noise), 0u);
}

// Regularized lower incomplete gamma function P(a, x).
double GammaCdf(double shape, double x) {
    if (x <= 0.0) {
        return 0.0;
    }
    const double logPrefix = shape * std::log(x) - x - std::lgamma(shape);
    if (x < shape + 1.0) {
        double term = 1.0 / shape;
        double sum = term;
        for (int n = 1; n < 500; ++n) {
            term *= x / (shape + n);
            sum += term;
            if (term < sum * 1e-15) {
                break;
            }
        }
        return sum * std::exp(logPrefix);
    }
    // Continued fraction for Q(a, x) (modified Lentz).
    double b = x + 1.0 - shape;
    double c = 1e300;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < 500; ++i) {
        const double an = -i * (i - shape);
        b += 2.0;
        d = an * d + b;
        d = std::abs(d) < 1e-300 ? 1e-300 : d;
        c = b + an / c;
        c = std::abs(c) < 1e-300 ? 1e-300 : c;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::abs(delta - 1.0) < 1e-15) {
            break;
        }
    }
    return 1.0 - std::exp(logPrefix) * h;
}

// Kolmogorov-Smirnov statistic of integer-valued samples against a continuous CDF, taking the
// CDF at the edges of each integer's unit cell so the discreteness does not count against it.
template <class Cdf>
double KolmogorovSmirnov(std::vector<double> samples, Cdf cdf) {
    std::sort(samples.begin(), samples.end());
    const double n = static_cast<double>(samples.size());
    double largest = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double below = static_cast<double>(i) / n;
        const double upTo = static_cast<double>(i + 1) / n;
        largest = std::max({largest, cdf(samples[i] + 0.5) - upTo, below - cdf(samples[i] - 0.5)});
    }
    return largest;
}

// One electron through a register at gain near 1000: the output follows a gamma law whose mean
// and variance are the register's exact moments (shape about 1: nearly exponential). KS bound:
// 1.63 / sqrt(n), the 1 % critical value.
TEST(EmRegister, SingleElectronOutputFollowsTheGammaLaw) {
    const EmGainLaw law{EmGainParameters{}};
    const EmRegister emRegister(law.Stages(), law.StageProbability(3300, kFitTemperature));
    const double mean = emRegister.MeanGain();
    const double variance = emRegister.SingleElectronVariance();
    const double shape = mean * mean / variance;
    const double scale = variance / mean;
    ASSERT_NEAR(shape, 1.0, 0.05);

    NoiseSource noise(20260101);
    constexpr size_t kSamples = 4000;
    std::vector<double> outputs(kSamples);
    for (double& output : outputs) {
        output = static_cast<double>(emRegister.Multiply(1, noise));
    }
    const double statistic =
        KolmogorovSmirnov(outputs, [&](double x) { return GammaCdf(shape, x / scale); });
    EXPECT_LT(statistic, 1.63 / std::sqrt(static_cast<double>(kSamples)));

    // The same samples are far from a law with twice the gain: the test has teeth.
    const double wrong =
        KolmogorovSmirnov(outputs, [&](double x) { return GammaCdf(shape, x / (2 * scale)); });
    EXPECT_GT(wrong, 5 * 1.63 / std::sqrt(static_cast<double>(kSamples)));
}

// Packets past the exact limit: the output keeps the exact mean n x G and variance n x v of the
// register (v the single-electron variance, nearly G^2).
TEST(EmRegister, LargePacketsKeepMeanAndExcessNoise) {
    const EmGainLaw law{EmGainParameters{}};
    const EmRegister emRegister(law.Stages(), law.StageProbability(3000, kFitTemperature));
    NoiseSource noise(7);
    constexpr int kPackets = 3000;
    constexpr double kElectrons = 40.0;
    double sum = 0.0;
    double sumSquares = 0.0;
    for (int i = 0; i < kPackets; ++i) {
        const double out = static_cast<double>(emRegister.Multiply(40, noise));
        sum += out;
        sumSquares += out * out;
    }
    const double gain = emRegister.MeanGain();
    const double mean = sum / kPackets;
    const double variance = sumSquares / kPackets - mean * mean;
    // Relative standard error of the mean: sqrt(2 / (40 x 3000)) = 0.4 %.
    EXPECT_NEAR(mean / (kElectrons * gain), 1.0, 0.02);
    EXPECT_NEAR(variance / (kElectrons * emRegister.SingleElectronVariance()), 1.0, 0.1);
}

}  // namespace
