/*
 * Checks the gain model and a profile's exponential fit and temperature shift against a known gain
 * law, so the expected figures follow from TGainLaw or from numbers in the test. Profiles are
 * built at a chosen temperature from a gain function. CalculateExpFit has to succeed before
 * CalculateShift can compare a profile with a partner at another temperature, and GetExpFit hands
 * the outcome over in a TEMFitRecord. Failures show in two ways: as a result of -1, or as an
 * exception whose code ExceptionCode returns.
 */
#include "ExceptionCode.h"
#include "GainSchedule.h"
#include "engine/EMProfile.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using engine_test::ExceptionCode;
using engine_test::GainSchedule;
using engine_test::MakeProfile;
using engine_test::PointAt;
using engine_test::TGainLaw;

namespace {

TEMProfile FittedProfileAt(int temperature) {
    const TGainLaw law;
    TEMProfile profile = MakeProfile(temperature, 10.0f, GainSchedule(),
                                     [&law](double dac) { return law.Gain(dac); });
    // gtest's ASSERT macros need a function that returns void, so a nonzero result is only
    // reported here and the caller still gets the profile, without a usable fit.
    EXPECT_EQ(profile.CalculateExpFit(), 0);
    return profile;
}

}  // namespace

TEST(ExpGainModel, ThrowsTheMathErrorOnANonFiniteIntermediateAndOnUnderflow) {
    const double law[3] = {23000.0, -120000.0, 11500.0};
    EXPECT_NEAR(ExpGainModel(law, 3000.0), TGainLaw().Gain(3000.0), 1e-9);

    std::string text;
    // The third coefficient and the DAC cancel, -100 + 100 = 0, so -5 is divided by zero here and
    // 0 by zero in nanRatio: an infinity and a NaN. Both have to raise 103 instead of passing a
    // gain on.
    const double pole[3] = {1.0, -5.0, -100.0};
    EXPECT_EQ(ExceptionCode([&] { ExpGainModel(pole, 100.0); }, &text), 103);
    EXPECT_EQ(text, "Mathematic error while approximating gain values");
    const double nanRatio[3] = {1.0, 0.0, -100.0};
    EXPECT_EQ(ExceptionCode([&] { ExpGainModel(nanRatio, 100.0); }), 103);
    const double overflow[3] = {1000.0, 1.0, 0.0};
    EXPECT_EQ(ExceptionCode([&] { ExpGainModel(overflow, 1.0); }), 103);

    // A gain too small for a double is refused with the same code as one too large, not returned
    // as 0.
    const double underflow[3] = {-1.0e6, 1.0, 0.0};
    EXPECT_EQ(ExceptionCode([&] { ExpGainModel(underflow, 1.0); }), 103);
}

TEST(EMProfile, PointsAreKeptInOrderAndAddingOneMakesEveryFitStale) {
    TEMProfile profile = FittedProfileAt(-60);
    TEMProfile partner = MakeProfile(-70, 10.0f, GainSchedule(),
                                     [](double dac) { return TGainLaw().Gain(dac + 37.5); });
    // The shift is calculated first so that its flag is set and has something to lose when the
    // point is added.
    ASSERT_EQ(profile.CalculateShift(partner), 0);
    TEMFitRecord before;
    profile.GetExpFit(before);
    ASSERT_TRUE(before.mbShiftCalculated);

    profile.AddPoint(PointAt(-60.0, 4095.0, 1.0));
    TEMFitRecord after;
    EXPECT_FALSE(profile.IsExpFitCalculated());
    // The -1 marks the fit as stale, yet the record is still filled in: the shift flag reads false
    // while the coefficient and the shift factor keep their former values. A reader has to check
    // the result or the flags before using the numbers.
    EXPECT_EQ(profile.GetExpFit(after), -1);
    EXPECT_FALSE(after.mbShiftCalculated);
    EXPECT_EQ(after.mCoefficientA, before.mCoefficientA);
    EXPECT_EQ(after.mShiftFactor, before.mShiftFactor);

    TEMProfilePoint point;
    // Indexes end at the count less one, so the count itself is the first index refused.
    EXPECT_EQ(profile.GetPoint(profile.GetPointCount(), point), -1);
    ASSERT_EQ(profile.GetPoint(profile.GetPointCount() - 1, point), 0);
    EXPECT_EQ(point.mDAC, 4095.0);

    std::ostringstream report;
    report << profile;
    EXPECT_NE(report.str().find("Exp Coeffs Calculated = 0\nExp Shift Calculated = 0\n"),
              std::string::npos);
}

TEST(EMProfile, RemoveLastPointsStopsAtAnEmptyProfile) {
    const std::vector<double> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    TEMProfile profile = MakeProfile(-60, 10.0f, ten, [](double) { return 20.0; });
    profile.RemoveLastPoints(4);
    EXPECT_EQ(profile.GetPointCount(), 6u);
    TEMProfilePoint last;
    // Ten points less four leave six, and index 5 holding DAC 6 shows that the points went from
    // the end.
    profile.GetPoint(5, last);
    EXPECT_EQ(last.mDAC, 6.0);
    TEMProfile three = MakeProfile(-60, 10.0f, {1, 2, 3}, [](double) { return 20.0; });
    // Taking four from three has to stop at 0, where a plain unsigned subtraction would wrap round
    // to a huge count.
    three.RemoveLastPoints(4);
    EXPECT_EQ(three.GetPointCount(), 0u);
}

TEST(EMProfile, ANoiseFreeProfileAtTheGainScheduleRecoversTheLaw) {
    const TGainLaw law;
    TEMProfile profile = FittedProfileAt(-60);
    TEMFitRecord fit;
    ASSERT_EQ(profile.GetExpFit(fit), 0);
    // A, B and C trade off along a shallow valley of the residual, so the fit pins the curve far
    // more tightly than each coefficient: A within 15 %, B within 5 %, C within 3 %, the gain
    // within 0.5 % over the fit window.
    EXPECT_NEAR(fit.mCoefficientA, law.a, 0.15 * law.a);
    EXPECT_NEAR(fit.mCoefficientB, law.b, 0.05 * std::fabs(law.b));
    EXPECT_NEAR(fit.mCoefficientC, law.c, 0.03 * law.c);
    EXPECT_LT(fit.mResidual, 1e-3);
    const double coefficients[3] = {fit.mCoefficientA, fit.mCoefficientB, fit.mCoefficientC};
    // The ratio makes the tolerance follow the gain: 0.005 allows 0.05 at a gain of 10 and 5 at a
    // gain of 1000. The 17 DAC values need not coincide with the schedule's points.
    for (double dac = 1550.0; dac <= 3150.0; dac += 100.0) {
        EXPECT_NEAR(ExpGainModel(coefficients, dac) / law.Gain(dac), 1.0, 0.005) << dac;
    }
}

TEST(EMProfile, AProfileWithOnePercentNoiseFitsTheLawWithinTwoPercent) {
    const TGainLaw law;
    for (const unsigned seed : {1u, 7u, 42u}) {
        TEMProfile profile = MakeProfile(
            -60, 10.0f, GainSchedule(), [&law](double dac) { return law.Gain(dac); }, 0.01, seed);
        ASSERT_EQ(profile.CalculateExpFit(), 0);
        TEMFitRecord fit;
        profile.GetExpFit(fit);
        const double coefficients[3] = {fit.mCoefficientA, fit.mCoefficientB, fit.mCoefficientC};
        for (const double dac : GainSchedule()) {
            const double gain = law.Gain(dac);
            // The law's own gain selects the points to judge, so a bad fit cannot move a point out
            // of the comparison.
            if (gain >= 10.0 && gain <= 1000.0) {
                EXPECT_NEAR(ExpGainModel(coefficients, dac) / gain, 1.0, 0.02)
                    << "seed " << seed << " DAC " << dac;
            }
        }
    }
}

TEST(EMProfile, FiftyPointsAreNeededBeforeAFitAndPointsOutsideTheWindowCountTowardsThem) {
    const TGainLaw law;
    std::vector<double> dacs;
    // The DACs run from 1600 to 1600 + 30 * 48 = 3040, 49 points and so one short of the minimum.
    for (int k = 0; k < 49; ++k) {
        dacs.push_back(1600.0 + 30.0 * k);
    }
    TEMProfile profile =
        MakeProfile(-60, 10.0f, dacs, [&law](double dac) { return law.Gain(dac); });
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { profile.CalculateExpFit(); }, &text), 10000);
    EXPECT_EQ(text, "Cannot create profile - not enough points measured");
    EXPECT_FALSE(profile.IsExpFitCalculated());

    profile.AddPoint(PointAt(-60.0, 5.0, 1.0));  // outside the DAC window, still counted
    EXPECT_EQ(profile.CalculateExpFit(), 0);
    EXPECT_TRUE(profile.IsExpFitCalculated());
}

TEST(EMProfile, AProfileWithNoPointInsideTheWindowsIsNoFit) {
    std::vector<double> dacs;
    // Sixty points pass the minimum of fifty, so the refusal comes from the windows: DAC 100 to
    // 159 at a gain of 2 leaves nothing to fit. The code is the same 10000 as for too few points.
    for (int k = 0; k < 60; ++k) {
        dacs.push_back(100.0 + k);
    }
    TEMProfile profile = MakeProfile(-60, 10.0f, dacs, [](double) { return 2.0; });
    TEMFitRecord before;
    profile.GetExpFit(before);
    EXPECT_EQ(ExceptionCode([&] { profile.CalculateExpFit(); }), 10000);
    TEMFitRecord after;
    profile.GetExpFit(after);
    EXPECT_FALSE(after.mbCalculated);
    EXPECT_EQ(after.mCoefficientA, before.mCoefficientA);
}

TEST(EMProfile, APartnerMovedAlongTheDACAxisGivesTheShiftPerDegree) {
    TEMProfile profile = FittedProfileAt(-60);
    TEMFitRecord fit;
    profile.GetExpFit(fit);
    const double coefficients[3] = {fit.mCoefficientA, fit.mCoefficientB, fit.mCoefficientC};
    // The partner follows the fitted curve, not the law, so the small error of the fit does not
    // enter the shift.
    const TEMProfile partner = MakeProfile(-70, 10.0f, GainSchedule(), [&](double dac) {
        return ExpGainModel(coefficients, dac + 37.5);
    });
    ASSERT_EQ(profile.CalculateShift(partner), 0);
    profile.GetExpFit(fit);
    EXPECT_TRUE(fit.mbShiftCalculated);
    // A move of 37.5 DAC over the ten degrees from -60 to -70 is 3.75 per degree. The tolerance of
    // 0.002 per degree allows 0.02 DAC over the whole move.
    EXPECT_NEAR(profile.GetExpShiftFactor(), 3.75, 0.002);
    EXPECT_EQ(fit.mShiftTemperatureCompared, -70);
    EXPECT_LT(fit.mShiftedResidual, 1e-3);
}

TEST(EMProfile, NoShiftIsRecordedWithoutAFitAnEqualTemperatureOrAPartnerPointInTheWindow) {
    const TEMProfile partner = MakeProfile(-70, 10.0f, GainSchedule(),
                                           [](double dac) { return TGainLaw().Gain(dac + 37.5); });
    TEMProfile unfitted =
        MakeProfile(-60, 10.0f, GainSchedule(), [](double dac) { return TGainLaw().Gain(dac); });
    EXPECT_EQ(unfitted.CalculateShift(partner), -1);

    TEMProfile profile = FittedProfileAt(-60);
    // The partner's curve is moved, but with no temperature difference there is nothing to divide
    // the move by.
    const TEMProfile sameTemperature = MakeProfile(
        -60, 10.0f, GainSchedule(), [](double dac) { return TGainLaw().Gain(dac + 37.5); });
    EXPECT_EQ(profile.CalculateShift(sameTemperature), -1);
    const TEMProfile outsideWindow =
        MakeProfile(-70, 10.0f, GainSchedule(), [](double) { return 5000.0; });
    EXPECT_EQ(profile.CalculateShift(outsideWindow), -1);
    // Ten degrees apart like the valid partner, so only the lack of points can refuse it.
    const TEMProfile empty(1234, 0, -70, 0, 10.0f, 1, 0.6f);
    EXPECT_EQ(profile.CalculateShift(empty), -1);

    // After three refused partners the record still reads as if no shift had been tried, while the
    // fit itself was valid throughout.
    TEMFitRecord fit;
    profile.GetExpFit(fit);
    EXPECT_FALSE(fit.mbShiftCalculated);
    EXPECT_EQ(fit.mShiftFactor, 0.0);
}
