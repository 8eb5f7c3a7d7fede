// Frames of the simulated sensor: reproducible for a seed, of the requested geometry, lit only
// left of the middle, multiplied by the true EM gain, summed or not, clipped per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>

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

TEST(SensorModel, SummedAccumulationsAreTheSumOfTheSeparateFrames) {
    SensorModel summing(LitSensor(), EmGainParameters{}, 9);
    SensorModel separate(LitSensor(), EmGainParameters{}, 9);
    ExposureRequest request;
    request.area = {1, 512, 1, 512, 1, 64};
    request.exposureSeconds = 0.01;
    request.accumulations = 3;
    const auto sum = summing.Expose(request, LedsOn(2000));
    request.sumAccumulations = false;
    const auto frames = separate.Expose(request, LedsOn(2000));
    ASSERT_EQ(frames.size(), 3 * sum.size());
    for (size_t pixel = 0; pixel < sum.size(); ++pixel) {
        ASSERT_EQ(sum[pixel],
                  frames[pixel] + frames[sum.size() + pixel] + frames[2 * sum.size() + pixel]);
    }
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
