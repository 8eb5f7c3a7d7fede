// Frames of the simulated sensor: reproducible for a seed, of the requested geometry, lit only
// left of the middle, multiplied by the true EM gain, summed or not, clipped per frame; sums
// drawn as one where that keeps their law.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>

#include "TwoSampleStatistic.h"
#include "sim/sensor/EmRegister.h"
#include "sim/sensor/SensorModel.h"

namespace {

using namespace OrvelSim;

SensorParameters LitSensor() {
    SensorParameters sensor;
    sensor.ledElectronsPerSecond = 1000.0;
    return sensor;
}

SensorConditions LedsOn(uint32_t emRegisterValue = 0) {
    SensorConditions conditions;
    conditions.celsius = -65.0;
    conditions.ledBrightness = 255;
    conditions.ledDac = 4095;
    conditions.emRegisterValue = emRegisterValue;
    return conditions;
}

ExposureRequest FullFrame(int32_t horizontalBin = 1, int32_t verticalBin = 1) {
    ExposureRequest request;
    request.area = {1, 512, 1, 512, horizontalBin, verticalBin};
    request.exposureSeconds = 0.01;
    return request;
}

// Mean over the binned columns [first, last] of a frame `width` wide.
double ColumnMean(const std::vector<uint32_t>& frame, int32_t width, int32_t first, int32_t last) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t pixel = 0; pixel < frame.size(); ++pixel) {
        const int32_t column = static_cast<int32_t>(pixel % static_cast<size_t>(width));
        if (column >= first && column <= last) {
            sum += frame[pixel];
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

TEST(SensorModel, SameSeedGivesSameFramesAndAnotherSeedOthers) {
    SensorModel first(LitSensor(), EmGainParameters{}, 42);
    SensorModel second(LitSensor(), EmGainParameters{}, 42);
    SensorModel other(LitSensor(), EmGainParameters{}, 43);
    const ExposureRequest request = FullFrame(1, 8);
    for (int frame = 0; frame < 3; ++frame) {
        const auto a = first.Expose(request, LedsOn(3000));
        EXPECT_EQ(a, second.Expose(request, LedsOn(3000))) << frame;
        EXPECT_NE(a, other.Expose(request, LedsOn(3000))) << frame;
    }
}

TEST(SensorModel, FramesHaveTheBinnedGeometry) {
    SensorModel sensor(LitSensor(), EmGainParameters{}, 1);
    struct Case {
        FrameGeometry area;
        size_t pixels;
    };
    const Case cases[] = {
        {{1, 512, 1, 512, 1, 1}, 512u * 512u},
        {{1, 512, 1, 512, 4, 64}, 128u * 8u},
        {{160, 223, 1, 6, 1, 1}, 64u * 6u},
        {{1, 10, 1, 3, 4, 1}, 2u * 3u},  // columns left over by the bin are not read
        {{512, 512, 512, 512, 1, 1}, 1u},
    };
    for (const Case& test : cases) {
        ExposureRequest request;
        request.area = test.area;
        EXPECT_EQ(sensor.Expose(request, LedsOn()).size(), test.pixels);
    }
}

TEST(SensorModel, RefusesRequestsItCannotTake) {
    SensorModel sensor(LitSensor(), EmGainParameters{}, 1);
    std::vector<ExposureRequest> requests;
    const auto with = [&](auto change) {
        ExposureRequest request = FullFrame();
        change(request);
        requests.push_back(request);
    };
    with([](ExposureRequest& r) { r.area.right = 513; });
    with([](ExposureRequest& r) { r.area.left = 0; });
    with([](ExposureRequest& r) { r.area.bottom = 10, r.area.top = 9; });
    with([](ExposureRequest& r) { r.area.horizontalBin = 0; });
    with([](ExposureRequest& r) { r.area.verticalBin = 513; });
    with([](ExposureRequest& r) { r.accumulations = 0; });
    with([](ExposureRequest& r) { r.accumulations = SensorModel::kMaximumAccumulations + 1; });
    with([](ExposureRequest& r) { r.exposureSeconds = -1.0; });
    with([](ExposureRequest& r) { r.exposureSeconds = std::numeric_limits<double>::infinity(); });
    with([](ExposureRequest& r) { r.accumulations = 65536, r.sumAccumulations = false; });
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_FALSE(sensor.Accepts(requests[i])) << i;
        EXPECT_THROW(sensor.Expose(requests[i], LedsOn()), std::invalid_argument) << i;
    }
}

TEST(SensorModel, LightFallsOnlyLeftOfTheMiddle) {
    SensorModel sensor(LitSensor(), EmGainParameters{}, 5);
    const auto frame = sensor.Expose(FullFrame(1, 64), LedsOn());
    const double lit = ColumnMean(frame, 512, 160, 223);
    const double dark = ColumnMean(frame, 512, 288, 351);
    // 10 electrons x 64 rows per binned pixel = 64 counts above bias on the left.
    EXPECT_NEAR(lit - 500.0, 64.0, 2.0);
    EXPECT_NEAR(dark, 500.0, 1.0) << "bias and read noise only";
}

TEST(SensorModel, EmRegisterMultipliesByTheTrueGain) {
    SensorModel sensor(LitSensor(), EmGainParameters{}, 6);
    const uint32_t registerValue = 2500;
    const double gain = sensor.GainLaw().Gain(registerValue, -65.0);
    ExposureRequest request = FullFrame(1, 8);
    request.exposureSeconds = 0.001;  // 1 electron per pixel, 8 per binned pixel
    const auto frame = sensor.Expose(request, LedsOn(registerValue));
    const double signal = ColumnMean(frame, 512, 0, 255) - ColumnMean(frame, 512, 256, 511);
    EXPECT_NEAR(signal / (0.8 * gain), 1.0, 0.05);

    request.emOutput = false;
    const auto conventional = sensor.Expose(request, LedsOn(registerValue));
    EXPECT_NEAR(ColumnMean(conventional, 512, 0, 255) - 500.0, 0.8, 0.1)
        << "the conventional output bypasses the EM register";
}

// The pixels of columns [first, last] of a full-resolution frame.
std::vector<double> Columns(const std::vector<uint32_t>& frame, size_t first, size_t last) {
    std::vector<double> values;
    for (size_t pixel = 0; pixel < frame.size(); ++pixel) {
        const size_t column = pixel % 512;
        if (column >= first && column <= last) {
            values.push_back(frame[pixel]);
        }
    }
    return values;
}

// The accumulations summed as frames drawn one by one and added, pixel by pixel.
std::vector<uint32_t> SumOfFrames(const std::vector<uint32_t>& frames, uint32_t accumulations) {
    const size_t pixels = frames.size() / accumulations;
    std::vector<uint32_t> sum(pixels, 0);
    for (size_t pixel = 0; pixel < frames.size(); ++pixel) {
        sum[pixel % pixels] += frames[pixel];
    }
    return sum;
}

// Ten accumulations drawn as one frame of their sum's law against ten frames drawn and added:
// the same law, lit and dark, in shape (two-sample Kolmogorov-Smirnov at 1 %), with the gain off,
// near 100 and near 1000 down to a fifth of an electron per frame, where single electrons
// through the register shape the output.
TEST(SensorModel, SummedAccumulationsHaveTheLawOfTheSumOfTheirFrames) {
    struct Case {
        uint32_t registerValue;
        double exposureSeconds;
    };
    constexpr uint32_t kAccumulations = 10;
    for (const Case& test : {Case{0, 0.05}, Case{2600, 0.01}, Case{3300, 0.0002}}) {
        SCOPED_TRACE(test.registerValue);
        SensorModel summing(LitSensor(), EmGainParameters{}, 9);
        SensorModel separate(LitSensor(), EmGainParameters{}, 10);
        ExposureRequest request = FullFrame();
        request.exposureSeconds = test.exposureSeconds;
        request.accumulations = kAccumulations;
        ASSERT_EQ(summing.ColumnsDrawnFrameByFrame(request, LedsOn(test.registerValue)), 0u)
            << "no frame comes near the ADC's limits";
        const std::vector<uint32_t> sum = summing.Expose(request, LedsOn(test.registerValue));
        request.sumAccumulations = false;
        const std::vector<uint32_t> added =
            SumOfFrames(separate.Expose(request, LedsOn(test.registerValue)), kAccumulations);
        for (const auto& [first, last] : {std::pair{0, 249}, std::pair{262, 511}}) {
            const std::vector<double> drawn = Columns(sum, first, last);
            const double critical = 1.63 * std::sqrt(2.0 / static_cast<double>(drawn.size()));
            EXPECT_LT(OrvelTest::TwoSampleStatistic(drawn, Columns(added, first, last)), critical)
                << "columns " << first << " to " << last;
        }
    }
}

// Where a frame might reach the ADC's top, its columns are drawn frame by frame, each frame
// clipped: their sums have the law of frames drawn apart and summed, and as many pixels of each
// frame reach the top; the dark half is still drawn as sums.
TEST(SensorModel, ColumnsThatMightClipAreSummedFrameByFrame) {
    constexpr uint32_t kAccumulations = 3;
    SensorModel summing(LitSensor(), EmGainParameters{}, 9);
    SensorModel separate(LitSensor(), EmGainParameters{}, 10);
    ExposureRequest request = FullFrame();
    request.exposureSeconds = 0.48;  // some 14400 counts a frame, 2 standard deviations below
    request.accumulations = kAccumulations;
    EXPECT_EQ(summing.ColumnsDrawnFrameByFrame(request, LedsOn(3000)), 256u) << "the lit half";
    const SensorModel::SummedExposure sum = summing.ExposeSum(request, LedsOn(3000));
    request.sumAccumulations = false;
    const std::vector<uint32_t> frames = separate.Expose(request, LedsOn(3000));
    const std::vector<uint32_t> added = SumOfFrames(frames, kAccumulations);
    for (const auto& [first, last] : {std::pair{0, 249}, std::pair{262, 511}}) {
        const std::vector<double> drawn = Columns(sum.pixels, first, last);
        EXPECT_LT(OrvelTest::TwoSampleStatistic(drawn, Columns(added, first, last)),
                  1.63 * std::sqrt(2.0 / static_cast<double>(drawn.size())))
            << "columns " << first << " to " << last;
    }
    ASSERT_EQ(sum.saturated.size(), kAccumulations);
    const size_t pixels = sum.pixels.size();
    for (uint32_t frame = 0; frame < kAccumulations; ++frame) {
        const auto begin = frames.begin() + static_cast<std::ptrdiff_t>(frame * pixels);
        const double apart = static_cast<double>(
            std::count(begin, begin + static_cast<std::ptrdiff_t>(pixels), 16383u));
        ASSERT_GT(apart, 500.0);
        EXPECT_NEAR(sum.saturated[frame], apart, 5.0 * std::sqrt(2.0 * apart)) << frame;
    }
}

// The sum is drawn as one up to a signal at which no frame reaches the ADC's top, and declined
// not far beyond: at twice that exposure, frames drawn one by one do reach it.
TEST(SensorModel, SumsAreDrawnAsOneUpToWhereFramesBeginToClip) {
    ExposureRequest request = FullFrame();
    request.accumulations = 10;
    double lastDrawn = 0.0;
    for (double seconds = 1e-4; seconds < 1.0; seconds *= 1.25) {
        request.exposureSeconds = seconds;
        if (SensorModel(LitSensor(), EmGainParameters{}, 12)
                .ColumnsDrawnFrameByFrame(request, LedsOn(3000)) != 0) {
            break;
        }
        lastDrawn = seconds;
    }
    ASSERT_GT(lastDrawn, 0.0);
    request.sumAccumulations = false;
    const auto brightestAt = [&](double seconds) {
        request.exposureSeconds = seconds;
        SensorModel sensor(LitSensor(), EmGainParameters{}, 13);
        const std::vector<uint32_t> frames = sensor.Expose(request, LedsOn(3000));
        return *std::max_element(frames.begin(), frames.end());
    };
    EXPECT_LT(brightestAt(lastDrawn), 16383u);
    EXPECT_EQ(brightestAt(2.0 * lastDrawn), 16383u);
}

// Frames whose rounding or clipping at 0 the sum's law would not reproduce are drawn one by one.
TEST(SensorModel, SumsAreDrawnFrameByFrameWhereTheLawOfTheSumDoesNotHold) {
    ExposureRequest request = FullFrame(1, 8);
    request.accumulations = 10;
    SensorParameters quiet = LitSensor();
    quiet.readNoiseCounts = 0.5;  // counts that rounding does not smooth
    EXPECT_EQ(
        SensorModel(quiet, EmGainParameters{}, 1).ColumnsDrawnFrameByFrame(request, LedsOn(2000)),
        512u);
    SensorConditions restored = LedsOn(2000);
    restored.emOutputOffsetCounts = -470.0;  // a level that read noise takes below 0
    EXPECT_EQ(
        SensorModel(LitSensor(), EmGainParameters{}, 1).ColumnsDrawnFrameByFrame(request, restored),
        512u);
    EXPECT_EQ(SensorModel(LitSensor(), EmGainParameters{}, 1)
                  .ColumnsDrawnFrameByFrame(request, LedsOn(2000)),
              0u);
}

TEST(SensorModel, EachFrameClipsAtTheAdcRange) {
    SensorParameters bright = LitSensor();
    bright.ledElectronsPerSecond = 1e9;
    SensorModel sensor(bright, EmGainParameters{}, 3);
    ASSERT_EQ(sensor.AdcMaximum(), 16383u);
    ExposureRequest request;
    request.area = {255, 258, 1, 2, 1, 1};  // two lit columns, two dark
    request.exposureSeconds = 1.0;
    request.accumulations = 3;
    const auto frame = sensor.Expose(request, LedsOn(4095));
    EXPECT_EQ(frame[0], 3u * 16383u) << "lit column";
    EXPECT_LT(frame[3], 3u * 1000u) << "dark column";
}

TEST(SensorModel, ClockInducedChargeFollowsTheVerticalShiftDacs) {
    SensorParameters sensor;
    sensor.verticalShiftChargeMaximum = 8.0;
    SensorModel model(sensor, EmGainParameters{}, 1);
    SensorConditions conditions;
    conditions.verticalShiftDifference = -2048;  // channel 1 at mid level: nearly no charge
    EXPECT_LT(model.LitElectronsPerPixel(0.0, conditions), 0.1);
    conditions.verticalShiftDifference = -1024;
    EXPECT_NEAR(model.LitElectronsPerPixel(0.0, conditions), 4.0, 1e-9);
    conditions.verticalShiftDifference = 2048;
    EXPECT_NEAR(model.LitElectronsPerPixel(0.0, conditions), 8.0, 0.01);
}

TEST(SensorModel, DarkChargeDoublesEveryFewDegrees) {
    SensorModel sensor(SensorParameters{}, EmGainParameters{}, 1);
    const double cold = sensor.DarkElectronsPerPixel(1.0, -65.0);
    EXPECT_NEAR(cold, 0.0002, 1e-12);
    EXPECT_NEAR(sensor.DarkElectronsPerPixel(1.0, -58.0), 2 * cold, 1e-12);
}

// Lit pixels of a whole frame against the sensor's noise model: counts = bias + (EM output) / e
// plus read noise, so the mean is bias + lambda G / e and the variance read^2 + lambda F^2 G^2 /
// e^2, with the excess noise factor F^2 = 1 without multiplication and 1 + v / G^2 (about 2)
// at high gain.
TEST(SensorModel, LitPixelsHaveTheShotReadAndExcessNoiseOfTheModel) {
    SensorModel sensor(LitSensor(), EmGainParameters{}, 21);
    const SensorParameters& parameters = sensor.Parameters();
    struct Case {
        uint32_t registerValue;
        double exposureSeconds;
    };
    for (const Case& test : {Case{0, 0.5}, Case{2600, 0.01}, Case{3300, 0.002}}) {
        SCOPED_TRACE(test.registerValue);
        const EmRegister emRegister(sensor.GainLaw().Stages(),
                                    sensor.GainLaw().StageProbability(test.registerValue, -65.0));
        const double gain = emRegister.MeanGain();
        const double excess = 1.0 + emRegister.SingleElectronVariance() / (gain * gain);
        ExposureRequest request = FullFrame();
        request.exposureSeconds = test.exposureSeconds;
        const double electrons =
            sensor.LitElectronsPerPixel(request.exposureSeconds, LedsOn(test.registerValue));
        const auto frame = sensor.Expose(request, LedsOn(test.registerValue));
        double sum = 0.0;
        double sumSquares = 0.0;
        double count = 0.0;
        for (size_t pixel = 0; pixel < frame.size(); pixel += 512) {
            for (size_t column = 0; column < 250; ++column) {
                const double value = frame[pixel + column];
                sum += value;
                sumSquares += value * value;
                count += 1.0;
            }
        }
        const double mean = sum / count;
        const double variance = sumSquares / count - mean * mean;
        const double perCount = parameters.electronsPerCount;
        const double signal = electrons * gain / perCount;
        const double shotVariance = electrons * excess * gain * gain / (perCount * perCount);
        const double expectedVariance =
            parameters.readNoiseCounts * parameters.readNoiseCounts + shotVariance;
        EXPECT_NEAR(mean - parameters.biasCounts, signal,
                    4.0 * std::sqrt(expectedVariance / count) + 0.05);
        EXPECT_NEAR(variance / expectedVariance, 1.0, 0.03);
        if (test.registerValue == 3300) {
            EXPECT_NEAR(excess, 2.0, 0.05) << "high gain doubles the shot noise variance";
            // Halving the excess factor (a Poisson-only model) would miss by far more.
            EXPECT_GT(std::abs(variance / (expectedVariance - shotVariance / 2.0) - 1.0), 0.2);
        }
    }
}

// Every row of every frame is a fresh draw: the blocks of rows drawn apart, and the
// accumulations, never repeat one another's noise.
TEST(SensorModel, NoRowOfAnExposureRepeatsAnother) {
    SensorModel sensor(LitSensor(), EmGainParameters{}, 22);
    ExposureRequest request = FullFrame();
    request.accumulations = 3;
    request.sumAccumulations = false;
    const auto frames = sensor.Expose(request, LedsOn(3000));
    std::set<std::vector<uint32_t>> rows;
    for (size_t row = 0; row < frames.size(); row += 512) {
        rows.emplace(frames.begin() + static_cast<std::ptrdiff_t>(row),
                     frames.begin() + static_cast<std::ptrdiff_t>(row + 512));
    }
    EXPECT_EQ(rows.size(), 3u * 512u);
}

}  // namespace
