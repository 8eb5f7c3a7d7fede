// The true EM gain law and the stage-by-stage multiplication register: G(0) = 1, monotonic in
// the register value and temperature, the calibration's anchor points, ageing, and the output
// distribution of single electrons against the gamma law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "TwoSampleStatistic.h"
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

// Temperature moves the curve along the register axis and changes nothing else: two degrees
// colder, the register gives what it gives 29 steps higher (14.5 per degree), at every gain.
TEST(EmGainLaw, CoolingIsWorthAFixedNumberOfRegisterStepsAtEveryGain) {
    EmGainParameters aged;
    aged.ageing = 0.12;
    for (const EmGainParameters& parameters : {EmGainParameters{}, aged}) {
        const EmGainLaw law(parameters);
        for (uint32_t x = 1000; x + 29 <= EmGainLaw::kMaximumRegisterValue; x += 100) {
            const double colder = law.Gain(x, kFitTemperature - 2.0);
            EXPECT_NEAR(colder / law.Gain(x + 29, kFitTemperature), 1.0, 1e-12) << x;
            EXPECT_GT(colder, law.Gain(x, kFitTemperature)) << x;
        }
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

// A register of absurdly many stages has an overflowing gain: its output saturates, defined.
TEST(EmRegister, OverflowingGainsSaturate) {
    NoiseSource noise(2);
    const EmRegister huge(2'000'000'000, 0.5);
    ASSERT_TRUE(std::isinf(huge.MeanGain()));
    for (const uint64_t electrons : {uint64_t{1}, uint64_t{1000}}) {
        const uint64_t out = huge.Multiply(electrons, noise);
        EXPECT_GE(out, uint64_t{1'000'000'000'000'000});
        EXPECT_LT(out, uint64_t{2'000'000'000'000'000});
    }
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

// The register value nearest a mean gain, at the fit temperature.
uint32_t RegisterValueFor(const EmGainLaw& law, double gain) {
    uint32_t best = 1;
    for (uint32_t x = 1; x <= EmGainLaw::kMaximumRegisterValue; ++x) {
        if (std::abs(std::log(law.Gain(x, kFitTemperature) / gain)) <
            std::abs(std::log(law.Gain(best, kFitTemperature) / gain))) {
            best = x;
        }
    }
    return best;
}

// Packets below, at and past the exact limit, at low and high gain: the output keeps the exact
// mean n G and variance n v (mean within 4 standard errors; variance within 8 %, some 4
// standard errors of the sample variance of a near-exponential law).
TEST(EmRegister, OutputKeepsMeanAndVarianceOnBothSidesOfTheExactLimit) {
    const EmGainLaw law{EmGainParameters{}};
    constexpr int kPackets = 20000;
    NoiseSource noise(8);
    for (const double targetGain : {2.0, 10.0, 100.0, 1000.0}) {
        const EmRegister emRegister(
            law.Stages(), law.StageProbability(RegisterValueFor(law, targetGain), kFitTemperature));
        for (const uint64_t electrons : {uint64_t{1}, uint64_t{5}, EmRegister::kExactLimit - 1,
                                         EmRegister::kExactLimit, uint64_t{100}, uint64_t{5000}}) {
            SCOPED_TRACE(::testing::Message()
                         << "gain " << targetGain << ", " << electrons << " electrons");
            double sum = 0.0;
            double sumSquares = 0.0;
            for (int i = 0; i < kPackets; ++i) {
                const double out = static_cast<double>(emRegister.Multiply(electrons, noise));
                ASSERT_GE(out, static_cast<double>(electrons)) << "the register never loses charge";
                sum += out;
                sumSquares += out * out;
            }
            const double n = static_cast<double>(electrons);
            const double mean = sum / kPackets;
            const double variance = (sumSquares - kPackets * mean * mean) / (kPackets - 1);
            const double expectedVariance = n * emRegister.SingleElectronVariance();
            EXPECT_NEAR(mean, n * emRegister.MeanGain(),
                        4.0 * std::sqrt(expectedVariance / kPackets));
            EXPECT_NEAR(variance / expectedVariance, 1.0, 0.08);
        }
    }
}

// At low gain many single electrons pass every stage unmultiplied: exactly (1 - p)^N of them.
// A smooth law with the right moments would miss this.
TEST(EmRegister, SingleElectronsPassUnmultipliedAsOftenAsTheStagesSay) {
    const EmGainLaw law{EmGainParameters{}};
    constexpr int kElectrons = 100000;
    NoiseSource noise(9);
    for (const double targetGain : {1.5, 3.0, 10.0}) {
        SCOPED_TRACE(targetGain);
        const double p = law.StageProbability(RegisterValueFor(law, targetGain), kFitTemperature);
        const EmRegister emRegister(law.Stages(), p);
        int unmultiplied = 0;
        for (int i = 0; i < kElectrons; ++i) {
            unmultiplied += emRegister.Multiply(1, noise) == 1 ? 1 : 0;
        }
        const double expected = std::pow(1.0 - p, law.Stages());
        EXPECT_NEAR(static_cast<double>(unmultiplied) / kElectrons, expected,
                    4.0 * std::sqrt(expected * (1.0 - expected) / kElectrons));
    }
}

// The electrons of a packet multiply independently: a packet of n comes out as the sum of n
// single electrons sent through alone. This holds the law used past the exact limit to the
// stage-by-stage cascade of single electrons, in shape and not only in moments (KS at 1 %).
TEST(EmRegister, PacketsComeOutAsTheSumOfTheirElectronsSentAlone) {
    const EmGainLaw law{EmGainParameters{}};
    constexpr size_t kSamples = 6000;
    NoiseSource noise(10);
    struct Case {
        double gain;
        uint64_t electrons;
    };
    for (const Case& test : {Case{10.0, 3}, Case{10.0, 40}, Case{1000.0, 4}, Case{1000.0, 40}}) {
        SCOPED_TRACE(::testing::Message() << "gain " << test.gain << ", " << test.electrons);
        const EmRegister emRegister(
            law.Stages(), law.StageProbability(RegisterValueFor(law, test.gain), kFitTemperature));
        std::vector<double> packets(kSamples);
        std::vector<double> sums(kSamples);
        for (size_t i = 0; i < kSamples; ++i) {
            packets[i] = static_cast<double>(emRegister.Multiply(test.electrons, noise));
            for (uint64_t e = 0; e < test.electrons; ++e) {
                sums[i] += static_cast<double>(emRegister.Multiply(1, noise));
            }
        }
        EXPECT_LT(OrvelTest::TwoSampleStatistic(packets, sums), 1.63 * std::sqrt(2.0 / kSamples));
    }
}

// The moment bound the sensor's clipping test rests on: above the tail of what the register
// gives, for single electrons (the stage-by-stage cascade) and packets past the exact limit (the
// gamma law), and tight at t -> 0, where it is t times the mean gain.
TEST(EmRegister, MomentBoundLiesAboveTheOutputsTail) {
    const EmGainLaw law{EmGainParameters{}};
    constexpr size_t kSamples = 20000;
    NoiseSource noise(11);
    for (const double gain : {10.0, 1000.0}) {
        const EmRegister emRegister(
            law.Stages(), law.StageProbability(RegisterValueFor(law, gain), kFitTemperature));
        const double mean = emRegister.MeanGain();
        const double tiny = 1e-9 / mean;
        EXPECT_NEAR(emRegister.MomentGrowth(tiny) / tiny / mean, 1.0, 1e-6) << gain;
        for (const uint64_t electrons : {uint64_t{1}, uint64_t{40}}) {
            std::vector<double> outputs(kSamples);
            for (double& output : outputs) {
                output = static_cast<double>(emRegister.Multiply(electrons, noise));
            }
            for (const double times : {2.0, 5.0, 10.0}) {
                SCOPED_TRACE(::testing::Message() << "gain " << gain << ", " << electrons
                                                  << " electrons, " << times << " x mean");
                const double x = times * mean * static_cast<double>(electrons);
                const double share =
                    static_cast<double>(std::count_if(outputs.begin(), outputs.end(),
                                                      [x](double y) { return y >= x; })) /
                    kSamples;
                double bound = 1.0;
                for (double t = 0.01 / mean; t < 10.0 / mean; t *= 1.1) {
                    const double log =
                        static_cast<double>(electrons) * std::log1p(emRegister.MomentGrowth(t)) -
                        t * x;
                    bound = std::min(bound, std::exp(log));
                }
                EXPECT_LE(share, bound + 3.0 * std::sqrt(bound / kSamples));
            }
        }
    }
}

}  // namespace
