/*
 * Checks how fit-temperature profiles get their shift factors, first by pairing each with a
 * shift-temperature profile and then by one fit across the profiles of a speed. Most profiles are
 * synthetic: their gains come from a known law that moves by 3.75 DAC units per degree, so the
 * expected factor is known in advance. The cross-profile fit reads its points from the shared
 * object behind CrossProfileFitData(), which has to be allocated before points are added and freed
 * afterwards. Failures show up as exception codes, and the tests also check the run state and the
 * records left behind.
 */
#include "ExceptionCode.h"
#include "GainSchedule.h"
#include "RecordingLogger.h"
#include "engine/CoefficientCalculation.h"
#include "engine/CrossProfileFitData.h"
#include "engine/EMProfile.h"
#include "engine/RunState.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

using engine_test::ExceptionCode;
using engine_test::GainSchedule;
using engine_test::MakeProfile;
using engine_test::PointAt;
using engine_test::TGainLaw;
using engine_test::TRecordingLogger;

namespace {

constexpr int kFitTemperature = -60;

// The profile runs its own exponential fit here, so it carries a calculated record before any
// pairing. A failing fit is reported by the EXPECT but still returns the profile.
std::unique_ptr<TEMProfile> FittedProfile(float hsSpeed, int adChannel = 0) {
    const TGainLaw law;
    auto profile = std::make_unique<TEMProfile>(MakeProfile(
        kFitTemperature, hsSpeed, GainSchedule(), [&law](double dac) { return law.Gain(dac); }, 0.0,
        1, adChannel));
    EXPECT_EQ(profile->CalculateExpFit(), 0);
    return profile;
}

// A shift-temperature profile whose curve is the law moved by 3.75 DAC units per degree.
std::unique_ptr<TEMProfile> ShiftProfile(float hsSpeed, int temperature = -70, int adChannel = 0) {
    const TGainLaw law;
    // At -70 the shift is 3.75 * 10 = 37.5, so the profile reaches at DAC 2000 the gain the law
    // has at 2037.5. At -65 it is 18.75.
    const double shift = 3.75 * (kFitTemperature - temperature);
    return std::make_unique<TEMProfile>(MakeProfile(
        temperature, hsSpeed, GainSchedule(),
        [&law, shift](double dac) { return law.Gain(dac + shift); }, 0.0, 1, adChannel));
}

// A profile of `points` points on the law, moved by 3.75 DAC units per degree below the fit
// temperature, with a given exponential record.
std::unique_ptr<TEMProfile> ProfileWithRecord(int temperature, float hsSpeed, int points,
                                              const TEMFitRecord& record) {
    auto profile = std::make_unique<TEMProfile>(1234, 0, temperature, 0, hsSpeed, 1, 0.6f);
    const TGainLaw law;
    const double shift = 3.75 * (kFitTemperature - temperature);
    for (int k = 0; k < points; ++k) {
        // The DAC values start at 1600 in steps of 25, so 30 points end at 2325 and 60 points at
        // 3075.
        const double dac = 1600.0 + 25.0 * k;
        profile->AddPoint(PointAt(temperature, dac, law.Gain(dac + shift)));
    }
    // The record is set, not fitted from the points, so a test can choose the coefficients, and
    // whether they count as calculated, independently of the data.
    profile->SetExpFit(record);
    return profile;
}

// The compared temperature of -70 and the shifted residual of 0.125 are fixed marks: a test can
// tell from them whether a later fit kept these fields or overwrote them.
TEMFitRecord Record(bool calculated, double a, double b, double c, double shiftFactor) {
    TEMFitRecord record;
    record.mbCalculated = calculated;
    record.mCoefficientA = a;
    record.mCoefficientB = b;
    record.mCoefficientC = c;
    record.mShiftFactor = shiftFactor;
    record.mShiftTemperatureCompared = -70;
    record.mShiftedResidual = 0.125;
    return record;
}

// Owns everything a calculation works on, so a test can inspect the profiles, the run state and
// the log after the temporary calculation object has gone. Fill the lists and change the speeds
// before calling Calculation().
struct TCalculationFixture {
    TEMProfileList fit;
    TEMProfileList shift;
    THSSpeedTable speeds{{10.0f}};
    TRunState runState;
    TRecordingLogger logger;

    TCoefficientCalculation Calculation() {
        // The state is set to running on each call, so a later idle state can only come from the
        // calculation itself.
        runState.SetState(TRunState::kRunning);
        return TCoefficientCalculation(fit, shift, speeds, kFitTemperature, runState, &logger);
    }
};

}  // namespace

// The shift list is in another order than the fit list, so partners must be found by AD channel
// and speed, not by index. The speed has to match exactly: the next float above 0.1f is no
// partner. The missing partner makes the result -1, yet the profile after it is still paired.
TEST(CoefficientCalculation, EveryFitProfileIsPairedAndAMissingPartnerIsLogged) {
    TCalculationFixture f;
    f.fit.push_back(FittedProfile(10.0f));
    f.fit.push_back(FittedProfile(0.1f));
    f.fit.push_back(FittedProfile(10.0f, 1));
    f.shift.push_back(ShiftProfile(10.0f, -70, 1));
    f.shift.push_back(ShiftProfile(std::nextafter(0.1f, 1.0f)));  // no partner, however close
    f.shift.push_back(ShiftProfile(10.0f));

    EXPECT_EQ(f.Calculation().CalculateCoefficients(false, false), -1);
    EXPECT_EQ(f.logger.mTexts,
              (std::vector<std::string>{
                  "", "Error - shift profile not calculated for AD Chan 0 and HS Speed 0.1", ""}));
    // The partners follow the law, the fits approximate it: within 0.01 of 3.75.
    EXPECT_NEAR(f.fit[0]->GetExpShiftFactor(), 3.75, 0.01);
    EXPECT_NEAR(f.fit[2]->GetExpShiftFactor(), 3.75, 0.01);
    TEMFitRecord unpaired;
    f.fit[1]->GetExpFit(unpaired);
    EXPECT_FALSE(unpaired.mbShiftCalculated);
    EXPECT_EQ(f.runState.GetState(), TRunState::kRunning);
}

// Both shift profiles follow the same law and give a factor near 3.75, so only the compared
// temperature, -65 against -70, reveals which one was used.
TEST(CoefficientCalculation, TheLaterOfTwoMatchingShiftProfilesIsThePartner) {
    TCalculationFixture f;
    f.fit.push_back(FittedProfile(10.0f));
    f.shift.push_back(ShiftProfile(10.0f, -70));
    f.shift.push_back(ShiftProfile(10.0f, -65));
    EXPECT_EQ(f.Calculation().CalculateCoefficients(false, false), 0);
    TEMFitRecord record;
    f.fit[0]->GetExpFit(record);
    EXPECT_EQ(record.mShiftTemperatureCompared, -65);
    EXPECT_NEAR(record.mShiftFactor, 3.75, 0.01);
}

// The shift list is empty. Without the first argument set, that would log an error and return -1,
// as the unpaired profile above does; here the result is 0.
TEST(CoefficientCalculation, AnMstrx2CameraPairsNothingAndLogsNothing) {
    TCalculationFixture f;
    f.fit.push_back(FittedProfile(10.0f));
    EXPECT_EQ(f.Calculation().CalculateCoefficients(true, false), 0);
    EXPECT_TRUE(f.logger.mTexts.empty());
    TEMFitRecord record;
    f.fit[0]->GetExpFit(record);
    EXPECT_FALSE(record.mbShiftCalculated);
}

// The model gives exp(A * exp(B / (C + DAC + shift * degrees below the fit temperature))). Its x
// is an index into the shared points, not a DAC value, and each point's own temperature counts.
// For point 1 the divisor is 11500 + 2500 + 4 * 10 = 14040.
TEST(CrossProfileFitData, ShiftedGainModelMovesEachPointsDACToTheFitTemperature) {
    TEMProfile profile(1234, 0, -70, 0, 10.0f, 1, 0.6f);
    profile.AddPoint(PointAt(-60.0, 2000.0, 20.0));
    profile.AddPoint(PointAt(-70.0, 2500.0, 80.0));
    AllocateFitData(2);
    ASSERT_EQ(AddProfileToFitData(profile), 0);
    CrossProfileFitData().SetFitTemperature(-60);
    const double p[4] = {23000.0, -120000.0, 11500.0, 4.0};
    EXPECT_DOUBLE_EQ(ShiftedGainModel(p, 0.0), std::exp(23000.0 * std::exp(-120000.0 / 13500.0)));
    // Point 1 lies 10 degrees below the fit temperature: its DAC moves by 10 * 4.
    EXPECT_DOUBLE_EQ(ShiftedGainModel(p, 1.9), std::exp(23000.0 * std::exp(-120000.0 / 14040.0)));
    // The index is cut to a whole number, so 1.9 above still means point 1, while 2.0 equals the
    // point count and is out of range. NaN must be refused as well, since it has no valid index.
    for (const double outside : {2.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(ExceptionCode([&] { ShiftedGainModel(p, outside); }), 103) << outside;
    }
    // With C = -2000 and point 0 at DAC 2000 the divisor is zero, which has to end in the error
    // code and not in an infinite or zero exponent.
    const double pole[4] = {1.0, -1.0, -2000.0, 0.0};
    EXPECT_EQ(ExceptionCode([&] { ShiftedGainModel(pole, 0.0); }), 103);
    FreeFitData();
}

// Five points go into room for three: the first three stay stored and the return value of -1
// reports the rest as not added.
TEST(CrossProfileFitData, AddingStopsAtTheCapacity) {
    TEMProfile profile = MakeProfile(-60, 10.0f, {1, 2, 3, 4, 5}, [](double) { return 20.0; });
    AllocateFitData(3);
    EXPECT_EQ(AddProfileToFitData(profile), -1);
    EXPECT_EQ(CrossProfileFitData().GetPointCount(), 3u);
    FreeFitData();
    EXPECT_EQ(CrossProfileFitData().GetCapacity(), 0u);
}

// Only calculated records of the speed enter the average, from both lists: A = (24000 + 22000) / 2
// = 23000 and shift = (3.5 + 0) / 2 = 1.75. The uncalculated profile lends no coefficients, but
// its five points are needed to reach 40 + 5 + 5 = 50. The 20 MHz record is left out altogether.
TEST(CoefficientCalculation, CrossProfileFitStartsFromTheAverageOfTheFittedRecords) {
    TCalculationFixture f;
    f.fit.push_back(ProfileWithRecord(-60, 10.0f, 40, Record(true, 24000, -121000, 11600, 3.5)));
    f.fit.push_back(ProfileWithRecord(-60, 10.0f, 5, Record(false, 1, 1, 1, 1)));
    f.fit.push_back(ProfileWithRecord(-60, 20.0f, 60, Record(true, 9, 9, 9, 9)));
    f.shift.push_back(ProfileWithRecord(-70, 10.0f, 5, Record(true, 22000, -119000, 11400, 0)));
    EXPECT_EQ(f.Calculation().FitAcrossProfiles(), 0);
    const auto& start = CrossProfileFitData().GetStartParameters();
    EXPECT_DOUBLE_EQ(start[0], 23000.0);
    EXPECT_DOUBLE_EQ(start[1], -120000.0);
    EXPECT_DOUBLE_EQ(start[2], 11500.0);
    EXPECT_DOUBLE_EQ(start[3], 1.75);
}

// Tests both sides of the limit: 30 + 19 = 49 points throw, 30 + 20 = 50 are fitted. The shift
// profile has no calculated record, so its points count even though it adds nothing to the start
// values.
TEST(CoefficientCalculation, CrossProfileFitNeedsFiftyPointsOfTheSpeedAcrossBothLists) {
    for (const int shiftPoints : {19, 20}) {
        TCalculationFixture f;
        f.fit.push_back(
            ProfileWithRecord(-60, 10.0f, 30, Record(true, 23000, -120000, 11500, 3.75)));
        f.shift.push_back(ProfileWithRecord(-70, 10.0f, shiftPoints, Record(false, 0, 0, 0, 0)));
        std::string text;
        const int code = ExceptionCode([&] { f.Calculation().FitAcrossProfiles(); }, &text);
        if (shiftPoints == 19) {
            EXPECT_EQ(code, 10000);
            EXPECT_EQ(text, "Cannot create profile - not enough points measured");
            EXPECT_EQ(f.runState.GetState(), TRunState::kIdle);
            continue;
        }
        EXPECT_EQ(code, 0) << text;
        TEMFitRecord record;
        ASSERT_EQ(f.fit[0]->GetExpFit(record), 0);
        EXPECT_TRUE(record.mbShiftCalculated);
        // The compared temperature and the shifted residual still hold the marks from Record(), so
        // the fit replaces the coefficients, shift factor and residual but leaves these two alone.
        EXPECT_EQ(record.mShiftTemperatureCompared, -70);
        EXPECT_EQ(record.mShiftedResidual, 0.125);
        EXPECT_NEAR(record.mShiftFactor, 3.75, 1e-3);
        EXPECT_LT(record.mResidual, 1e-3);
        EXPECT_EQ(f.runState.GetState(), TRunState::kRunning);
    }
}

// Both cases have 60 points, so neither fails on the fifty-point limit. A failure must also
// release the shared fit data, or its points would outlast the call; the capacity of 0 checks
// that.
TEST(CoefficientCalculation, CrossProfileFitFailuresSetTheIdleStateFirst) {
    struct Case {
        const char* name;
        float fitSpeed;
        bool fitted;
        const char* text;
    };
    const Case cases[] = {
        {"no profile of the speed", 20.0f, true,
         "Cannot create profile - no data for this HS Speed"},
        {"no fitted profile to start from", 10.0f, false,
         "Cannot create profile - no valid fit of the points"},
    };
    for (const Case& c : cases) {
        TCalculationFixture f;
        f.fit.push_back(ProfileWithRecord(-60, c.fitSpeed, 60, Record(c.fitted, 1, 1, 1, 0)));
        std::string text;
        EXPECT_EQ(ExceptionCode([&] { f.Calculation().FitAcrossProfiles(); }, &text), 10000)
            << c.name;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(f.runState.GetState(), TRunState::kIdle) << c.name;
        EXPECT_EQ(CrossProfileFitData().GetCapacity(), 0u) << c.name;
    }
}

// Sixty points and a calculated record get past the earlier checks, so the constant gain of 5000
// is what leaves the fit without usable points. The old record must then survive unchanged.
TEST(CoefficientCalculation, ACrossProfileFitWithNoPointInTheGainWindowIsNoFit) {
    TCalculationFixture f;
    std::vector<double> dacs;
    for (int k = 0; k < 60; ++k) {
        dacs.push_back(3500.0 + 5.0 * k);
    }
    f.fit.push_back(std::make_unique<TEMProfile>(
        MakeProfile(kFitTemperature, 10.0f, dacs, [](double) { return 5000.0; })));
    const TEMFitRecord before = Record(true, 23000, -120000, 11500, 3.75);
    f.fit[0]->SetExpFit(before);
    EXPECT_EQ(ExceptionCode([&] { f.Calculation().FitAcrossProfiles(); }), 10000);
    TEMFitRecord after;
    f.fit[0]->GetExpFit(after);
    EXPECT_EQ(after.mCoefficientA, before.mCoefficientA);
    EXPECT_EQ(after.mbShiftCalculated, before.mbShiftCalculated);
    EXPECT_EQ(after.mResidual, before.mResidual);
    EXPECT_EQ(f.runState.GetState(), TRunState::kIdle);
}

// Speeds are fitted one after the other, so the results for 10 MHz are already stored when 20 MHz
// throws, and they are not rolled back. The exception leaves CalculateCoefficients instead of
// becoming a return code.
TEST(CoefficientCalculation, WithTheSwitchOnThePairedProfilesAreFittedAcrossAndFailuresPassOut) {
    TCalculationFixture f;
    f.speeds = {{10.0f, 20.0f}};
    f.fit.push_back(FittedProfile(10.0f));
    f.shift.push_back(ShiftProfile(10.0f));
    TEMFitRecord ownFit;
    f.fit[0]->GetExpFit(ownFit);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { f.Calculation().CalculateCoefficients(false, true); }, &text),
              10000);
    EXPECT_EQ(text, "Cannot create profile - no data for this HS Speed") << "20 MHz has no profile";
    EXPECT_EQ(f.logger.mTexts, std::vector<std::string>{""}) << "the pairing ran first";
    EXPECT_EQ(f.runState.GetState(), TRunState::kIdle);

    // The fit of 10 MHz replaced the profile's own coefficients and kept the pairing's compared
    // temperature; the failure of 20 MHz left it there.
    TEMFitRecord record;
    ASSERT_EQ(f.fit[0]->GetExpFit(record), 0);
    EXPECT_NE(record.mCoefficientA, ownFit.mCoefficientA);
    EXPECT_TRUE(record.mbShiftCalculated);
    EXPECT_EQ(record.mShiftTemperatureCompared, -70);
    EXPECT_NEAR(record.mShiftFactor, 3.75, 0.01);
    EXPECT_LT(record.mResidual, 1e-3);
}
