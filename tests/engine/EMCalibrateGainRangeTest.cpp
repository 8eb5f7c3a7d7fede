// The gain range and temperature variance steps over the default simulated camera: the profiles
// in channel and speed order with their fits and shift factors, a verification profile after
// each that is never listed, the main progress, stops, failures, and the "mstrx2" camera that
// skips the variance.
#include "ExceptionCode.h"
#include "MeasuringStepFixture.h"
#include "engine/EMProfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {
namespace {

class EngineGainRangeTest : public MeasuringStepTest<EnginePciTest> {};

class EngineMstrx2Test : public MeasuringStepTest<EngineUsbTest> {
protected:
    const char* SystemFile() const override { return "usb-type21-1l.ini"; }
};

TEST_F(EngineGainRangeTest, EachSpeedGetsAFittedProfileThenAShiftedOneEachVerifiedUnlisted) {
    KeepSpeeds(2);
    mEngine.SetVerifyProfiles(true);
    EXPECT_EQ(mEngine.MeasureGainRange(), 0);
    EXPECT_EQ(mEngine.GetState(), 2);
    ASSERT_EQ(mEngine.mFitProfiles.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const TEMProfile& profile = *mEngine.mFitProfiles[k];
        EXPECT_EQ(profile.GetADChannel(), 0);
        EXPECT_EQ(profile.GetHSSpeedIndex(), static_cast<int32_t>(k));
        EXPECT_EQ(profile.GetHSSpeedValue(), mEngine.mHSSpeeds[0][k]);
        EXPECT_EQ(profile.GetTemperature(), mEngine.GetFitTemperature());
        EXPECT_TRUE(profile.IsExpFitCalculated());
    }
    EXPECT_TRUE(
        Logged("\nBRIXEL Gain Profile for camera X-9701\n"
               "=======================================\n"
               "Estimated Time for Profile Measurement = "));
    EXPECT_EQ(CountLogged("Exp Coefficients -------\nCoeff A = "), 2u);
    // Each listed profile is followed by one in the verification mode.
    EXPECT_EQ(CountLogged("TrueMult,  % Error ]\n"), 2u);
    EXPECT_EQ(mProgress.ProfileLevels(), (std::vector<uint32_t>{55, 100}));
    EXPECT_EQ(mBeeps, 2);
    EXPECT_TRUE(mEngine.mShiftProfiles.empty());
    EXPECT_TRUE(mEngine.mLinearProfiles.empty());

    mLogger.mTexts.clear();
    mEngine.SetVerifyProfiles(false);
    EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 0);
    ASSERT_EQ(mEngine.mShiftProfiles.size(), 2u);
    EXPECT_EQ(mEngine.mShiftProfiles[1]->GetTemperature(), mEngine.GetShiftTemperature());
    EXPECT_EQ(CountLogged("Exp Shift Factor is "), 2u);
    EXPECT_FALSE(Logged("Exp Coefficients"));
    EXPECT_FALSE(Logged("% Error"));
    for (const auto& profile : mEngine.mFitProfiles) {
        EXPECT_NE(profile->GetExpShiftFactor(), 0.0);
    }
}

TEST_F(EngineGainRangeTest, AShiftedProfileWithoutAFittedPartnerGetsNoShiftFactor) {
    KeepSpeeds(1);
    EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 0);
    EXPECT_EQ(mEngine.mShiftProfiles.size(), 1u);
    std::ostringstream expected;
    expected << "Base profile could not be found - Not calculating shift factors for AD Chan 0 "
                "and HS Speed "
             << mEngine.mHSSpeeds[0][0];
    EXPECT_TRUE(Logged(expected.str())) << expected.str();
}

// A stop in the middle of the only profile: that profile is dropped and the step ends stopped.
TEST_F(EngineGainRangeTest, AStopWithinAProfileDropsItAndEndsTheStepStopped) {
    KeepSpeeds(1);
    mProgress.mOnSub = [this](uint32_t percent) {
        if (percent > 15) {
            mEngine.Stop();
        }
    };
    EXPECT_EQ(mEngine.MeasureGainRange(), 1);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_TRUE(mEngine.mFitProfiles.empty());
    EXPECT_TRUE(Logged("Stopped measuring EM Profile\n"));
    EXPECT_EQ(mBeeps, 1);
}

TEST_F(EngineGainRangeTest, OutsideARunNothingIsMeasured) {
    mEngine.SetState(1);
    EXPECT_EQ(mEngine.MeasureGainRange(), -1);
    EXPECT_EQ(mEngine.GetState(), 2);
    mEngine.SetState(5);
    EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 1);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_FALSE(Logged("BRIXEL Gain Profile"));
    EXPECT_TRUE(mEngine.mFitProfiles.empty());
    EXPECT_TRUE(mEngine.mShiftProfiles.empty());
}

// A cooler that cannot hold the sensor near the target: nothing is measured.
TEST_F(EngineGainRangeTest, ATemperatureThatNeverSettlesEndsTheStepBeforeItsFirstProfile) {
    Head().Thermal().SetDisturbance([](uint64_t) { return 30.0; });
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.MeasureGainRange(); }, &text), 10004);
    EXPECT_EQ(text,
              "Could not stabilise temperature\nEnsure cooler power supply and/or liquid "
              "cooling attached");
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_FALSE(Logged("Testing Darkness"));
    EXPECT_EQ(mBeeps, 0);
}

TEST_F(EngineMstrx2Test, TheVarianceIsSkippedWithoutTouchingTheCamera) {
    ASSERT_TRUE(mEngine.IsMstrx2Camera());
    const std::size_t gainCalls = Log().RecordsOf("SetEMCCDGain").size();
    for (const int32_t state : {2, 5}) {
        mEngine.SetState(state);
        EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 0);
        EXPECT_EQ(mEngine.GetState(), state);
    }
    EXPECT_EQ(Log().RecordsOf("SetEMCCDGain").size(), gainCalls);
    EXPECT_TRUE(mLogger.mTexts.empty());
}

}  // namespace
}  // namespace engine_test
