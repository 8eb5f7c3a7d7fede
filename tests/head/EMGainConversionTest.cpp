// EM gain <-> DAC conversion with the settings' calibration: the checks in their order, both
// coefficient forms, and round trips through the cubic's real root.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "head/EMGainConversion.h"
#include "settings/AcqData.h"

namespace {

using EMGainConversion::DACToGain;
using EMGainConversion::GainToDAC;

// Settings with `coefficients` in row 0, readout index 0 of a list of 8, fit temperature -30 and
// the cooler off (working temperature 20, so the shift is 50 degrees).
std::unique_ptr<TAcqData> Calibrated(int32_t mode, std::initializer_list<float> coefficients) {
    auto owned = std::make_unique<TAcqData>();
    TAcqData& settings = *owned;
    settings.mEMGainCalcMode = mode;
    settings.number_readout_speeds = 8;
    settings.readout_index = 0;
    settings.mEMFitTemperature = -30;
    settings.set_temperature = -999;
    int column = 0;
    for (const float c : coefficients) {
        settings.mEMGainCoefficients[0][column++] = c;
    }
    return owned;
}

TEST(EMGainConversion, FourCoefficientExampleGivesDAC15) {
    const auto owned = Calibrated(0, {1.0f, 10.0f, 0.0f, 0.0f, 0.0f});
    TAcqData& settings = *owned;
    int32_t dac = -1;
    EXPECT_EQ(GainToDAC(settings, 7, dac), 1);
    EXPECT_EQ(dac, 15);
}

TEST(EMGainConversion, ChecksComeInTheirOrder) {
    struct Case {
        const char* name;
        int32_t mode;
        int32_t readoutIndex;
        int32_t readoutCount;
        int8_t fitTemperature;
        float c0;
        float c3;
        int32_t gain;
        int32_t toDAC;
        int32_t toGain;
    };
    const Case cases[] = {
        {"negative index", 0, -1, 8, -30, 1.0f, 1.0f, 10, -1, -1},
        {"index equal to the count", 0, 8, 8, -30, 1.0f, 1.0f, 10, -1, -1},
        {"index beyond the table", 0, 16, 40, -30, 1.0f, 1.0f, 10, -1, -1},
        {"five-coefficient index 5", 1, 5, 8, -30, 1.0f, 1.0f, 10, -1, -1},
        {"gain 0", 0, 0, 8, -30, 1.0f, 1.0f, 0, -2, 1},
        {"negative gain before coefficients", 0, 0, 8, -30, -1.0f, 1.0f, -5, -2, -3},
        {"c0 not positive", 0, 0, 8, -30, 0.0f, 1.0f, 10, -3, -3},
        {"fit temperature 0", 0, 0, 8, 0, 1.0f, 1.0f, 10, -3, -3},
        {"five-coefficient fit temperature positive", 1, 0, 8, 5, 1.0f, 1.0f, 10, -3, -3},
        {"five-coefficient c3 not positive", 1, 0, 8, -30, 1.0f, 0.0f, 10, -3, 1},
    };
    for (const Case& c : cases) {
        const auto owned = Calibrated(c.mode, {c.c0, 10.0f, 0.0f, c.c3, 0.0f});
        TAcqData& settings = *owned;
        settings.readout_index = c.readoutIndex;
        settings.number_readout_speeds = c.readoutCount;
        settings.mEMFitTemperature = c.fitTemperature;
        int32_t out = 77;
        EXPECT_EQ(GainToDAC(settings, c.gain, out), c.toDAC) << c.name;
        EXPECT_EQ(out, c.toDAC == 1 ? out : 0) << c.name;
        out = 77;
        const int32_t toGain = DACToGain(settings, 100, out);
        if (c.toGain != 1) {
            EXPECT_EQ(toGain, c.toGain) << c.name;
            EXPECT_EQ(out, 0) << c.name;
        }
    }
}

TEST(EMGainConversion, GainOneIsDACZeroInBothForms) {
    for (const int32_t mode : {0, 1}) {
        const auto owned = Calibrated(mode, {1.0f, 10.0f, 0.0f, 1e-9f, 0.0f});
        TAcqData& settings = *owned;
        int32_t dac = 5;
        EXPECT_EQ(GainToDAC(settings, 1, dac), 0) << mode;
        EXPECT_EQ(dac, 0) << mode;
    }
}

TEST(EMGainConversion, CoolerOffWorksAt20Degrees) {
    // c3 = 1 shifts the DAC by the temperature difference: 20 - (-30) = 50 with the cooler off,
    // -60 - (-30) = -30 at a target of -60.
    const auto owned = Calibrated(0, {1.0f, 1000.0f, 0.0f, 1.0f, 0.0f});
    TAcqData& settings = *owned;
    int32_t off = 0;
    ASSERT_EQ(GainToDAC(settings, 50, off), 1);
    settings.set_temperature = -60;
    int32_t cooled = 0;
    ASSERT_EQ(GainToDAC(settings, 50, cooled), 1);
    EXPECT_EQ(off - cooled, 80);
}

TEST(EMGainConversion, FourCoefficientGainOfASingularDACIsZero) {
    // c2 + d' = 0: d = 40 with c2 = -40 and no shift.
    const auto owned = Calibrated(0, {1.0f, 10.0f, -40.0f, 0.0f, 0.0f});
    TAcqData& settings = *owned;
    int32_t gain = 9;
    EXPECT_EQ(DACToGain(settings, 40, gain), 0);
    EXPECT_EQ(gain, 0);
}

TEST(EMGainConversion, OverflowingGainsAreZeroNotUndefined) {
    // Four-coefficient: y = c1 / (c2 + d) huge; five-coefficient: exp of a huge polynomial.
    const auto ownedFour = Calibrated(0, {1.0f, 1e6f, 0.0f, 0.0f, 0.0f});
    TAcqData& four = *ownedFour;
    int32_t gain = 9;
    EXPECT_EQ(DACToGain(four, 1, gain), 0);
    EXPECT_EQ(gain, 0);
    const auto ownedFive = Calibrated(1, {0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    TAcqData& five = *ownedFive;
    gain = 9;
    EXPECT_EQ(DACToGain(five, 4000, gain), 0);
    EXPECT_EQ(gain, 0);
    // A gain whose DAC value is not an int.
    const auto ownedSteep = Calibrated(0, {1.0f, 1e30f, 0.0f, 0.0f, 0.0f});
    TAcqData& steep = *ownedSteep;
    int32_t dac = 9;
    EXPECT_EQ(GainToDAC(steep, 7, dac), 0);
    EXPECT_EQ(dac, 0);
}

TEST(EMGainConversion, AMathErrorInsideAFormGivesZero) {
    // y = c1 / (c2 + d) = -1e6, whose exponential underflows: no gain of 1 from exp(0).
    const auto owned = Calibrated(0, {1.0f, -1e6f, 0.0f, 0.0f, 0.0f});
    int32_t gain = 9;
    EXPECT_EQ(DACToGain(*owned, 1, gain), 0);
    EXPECT_EQ(gain, 0);
}

// Every gain of a range converts to a DAC value that converts back within one DAC step.
void ExpectRoundTrips(const TAcqData& settings, int32_t firstGain, int32_t lastGain) {
    for (int32_t gain = firstGain; gain <= lastGain; gain += 7) {
        int32_t dac = 0;
        ASSERT_EQ(GainToDAC(settings, gain, dac), 1) << gain;
        int32_t below = 0;
        int32_t above = 0;
        DACToGain(settings, dac - 1, below);
        DACToGain(settings, dac + 1, above);
        EXPECT_LE(below, gain) << gain << " dac " << dac;
        EXPECT_GE(above, gain) << gain << " dac " << dac;
    }
}

TEST(EMGainConversion, FourCoefficientRoundTrip) {
    ExpectRoundTrips(*Calibrated(0, {8.0f, -2000.0f, 500.0f, 2.0f, 0.0f}), 2, 1000);
}

TEST(EMGainConversion, FiveCoefficientRoundTripThroughTheRealRoot) {
    // ln G = 1e-3 x' + 2e-7 x'^2 + 1e-10 x'^3: R + sqrt(D) > 0.
    ExpectRoundTrips(*Calibrated(1, {0.0f, 1e-3f, 2e-7f, 1e-10f, 0.0f}), 2, 1000);
}

TEST(EMGainConversion, FiveCoefficientRoundTripWhereTheFirstRadicandIsNegative) {
    // ln G = 10 + 3e-6 x'^2 + 1e-9 x'^3 with x' = x - 100 x 50: below e^10 the real root lies
    // left of the local maximum at x' = -2000, where Q < 0 and R < -sqrt(D), so R + sqrt(D) < 0
    // (a power with exponent 1/3 would be NaN there).
    const auto owned = Calibrated(1, {10.0f, 0.0f, 3e-6f, 1e-9f, 100.0f});
    const double a = 3e-6 / 1e-9;
    const double c = (10.0 - std::log(2.0)) / 1e-9;
    const double q = -a * a / 9.0;
    const double r = (-27.0 * c - 2.0 * a * a * a) / 54.0;
    ASSERT_LT(r + std::sqrt(q * q * q + r * r), 0.0);
    ExpectRoundTrips(*owned, 2, 1000);
}

}  // namespace
