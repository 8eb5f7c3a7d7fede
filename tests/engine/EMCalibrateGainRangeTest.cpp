// The gain range and temperature variance steps over the default simulated camera: the profiles
// in channel and speed order with their fits and shift factors, a verification profile after
// each that is never listed, the main progress, stops, failures, and the "mstrx2" camera that
// skips the variance.
#include "ExceptionCode.h"
#include "MeasuringStepFixture.h"
#include "engine/EMProfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace engine_test {
namespace {

class EngineGainRangeTest : public MeasuringStepTest<EnginePciTest> {};

class EngineMstrx2Test : public MeasuringStepTest<EngineUsbTest> {
protected:
    const char* SystemFile() const override { return "usb-type21-1l.ini"; }
};

TEST_F(EngineGainRangeTest, AFittedProfileIsListedAndFollowedByAnUnlistedVerification) {
    KeepSpeeds(1);
    std::array<uint32_t, 5> sdkCoefficients{};
    uint32_t count = static_cast<uint32_t>(sdkCoefficients.size());
    ASSERT_EQ(ovsys_GetEMGainCoefficients(sdkCoefficients.data(), &count), kSuccess);
    mEngine.SetVerifyProfiles(true);
    EXPECT_EQ(mEngine.MeasureGainRange(), 0);
    EXPECT_EQ(mEngine.GetState(), 2);
    ASSERT_EQ(mEngine.GetFitProfiles().size(), 1u);
    const TEMProfile& profile = *mEngine.GetFitProfiles()[0];
    EXPECT_EQ(profile.GetADChannel(), 0);
    EXPECT_EQ(profile.GetHSSpeedIndex(), 0);
    EXPECT_EQ(profile.GetHSSpeedValue(), mEngine.GetHSSpeeds()[0][0]);
    EXPECT_EQ(profile.GetTemperature(), mEngine.GetFitTemperature());
    EXPECT_TRUE(profile.IsExpFitCalculated());
    EXPECT_TRUE(
        Logged("\nBRIXEL Gain Profile for camera X-9701\n"
               "=======================================\n"
               "Estimated Time for Profile Measurement = "));
    TEMFitRecord fit;
    profile.GetExpFit(fit);
    std::ostringstream coefficients;
    coefficients << "Exp Coefficients -------\nCoeff A = " << fit.mCoefficientA
                 << "\nCoeff B = " << fit.mCoefficientB << "\nCoeff C = " << fit.mCoefficientC
                 << "\n";
    EXPECT_EQ(CountLogged(coefficients.str()), 1u);
    // One profile header of each mode: the measured one and its verification.
    EXPECT_EQ(CountLogged("EM Gain Profile for camera X-"), 2u);
    EXPECT_EQ(CountLogged("TrueMult,  % Error ]\n"), 1u);
    EXPECT_EQ(mProgress.ProfileLevels(), (std::vector<uint32_t>{100}));
    EXPECT_EQ(mBeeps, 1);
    EXPECT_TRUE(mEngine.GetShiftProfiles().empty());
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    // The verification's coefficients were programmed twice; the SDK ends with its own.
    std::array<uint32_t, 5> after{};
    count = static_cast<uint32_t>(after.size());
    ASSERT_EQ(ovsys_GetEMGainCoefficients(after.data(), &count), kSuccess);
    EXPECT_EQ(after, sdkCoefficients);
}

// The partner: the camera's factory fit at the fit temperature.
TEST_F(EngineGainRangeTest, AShiftedProfileGivesItsFittedPartnerAShiftFactor) {
    KeepSpeeds(1);
    auto partner = std::make_unique<TEMProfile>(9701, 0, mEngine.GetFitTemperature(), 0,
                                                mEngine.GetHSSpeeds()[0][0], 0, 0.0f);
    TEMFitRecord fit;
    fit.mbCalculated = true;
    fit.mCoefficientA = 352.97;
    fit.mCoefficientB = -27355.65;
    fit.mCoefficientC = 3640.0;
    partner->SetExpFit(fit);
    mEngine.mFitProfiles.push_back(std::move(partner));

    EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 0);
    ASSERT_EQ(mEngine.GetShiftProfiles().size(), 1u);
    EXPECT_EQ(mEngine.GetShiftProfiles()[0]->GetTemperature(), mEngine.GetShiftTemperature());
    std::ostringstream expected;
    expected << "Exp Shift Factor is " << mEngine.GetFitProfiles()[0]->GetExpShiftFactor();
    EXPECT_TRUE(Logged(expected.str())) << expected.str();
    EXPECT_FALSE(Logged("Exp Coefficients"));
    EXPECT_EQ(mBeeps, 1);
}

// A partner without an exponential fit gives no shift: the log says so rather than giving the
// factor the partner already held.
TEST_F(EngineGainRangeTest, APartnerWithoutAFitGivesNoShiftFactor) {
    KeepSpeeds(1);
    mEngine.mFitProfiles.push_back(std::make_unique<TEMProfile>(
        9701, 0, mEngine.GetFitTemperature(), 0, mEngine.GetHSSpeeds()[0][0], 0, 0.0f));

    EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 0);
    ASSERT_EQ(mEngine.GetShiftProfiles().size(), 1u);
    std::ostringstream expected;
    expected << "Exp Shift Factor could not be calculated for AD Chan 0 and HS Speed "
             << mEngine.GetHSSpeeds()[0][0];
    EXPECT_TRUE(Logged(expected.str())) << expected.str();
    EXPECT_FALSE(Logged("Exp Shift Factor is "));
}

// Profiles that end at once (every point saturated) are still listed, in speed order, each
// without a partner.
TEST_F(EngineGainRangeTest, ShiftedProfilesWithoutFittedPartnersGetNoShiftFactor) {
    KeepSpeeds(2);
    mProgress.mOnSub = [this](uint32_t percent) {
        if (percent == 15) {
            mEngine.mfSaturationLevel = 1.0f;
        }
    };
    EXPECT_EQ(mEngine.MeasureTemperatureVariance(), 0);
    ASSERT_EQ(mEngine.GetShiftProfiles().size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(mEngine.GetShiftProfiles()[k]->GetHSSpeedIndex(), static_cast<int32_t>(k));
        std::ostringstream expected;
        expected << "Base profile could not be found - Not calculating shift factors for AD Chan "
                    "0 and HS Speed "
                 << mEngine.GetHSSpeeds()[0][k];
        EXPECT_TRUE(Logged(expected.str())) << expected.str();
    }
    EXPECT_FALSE(Logged("Exp Shift Factor is "));
    EXPECT_EQ(mProgress.ProfileLevels(), (std::vector<uint32_t>{55, 100}));
    EXPECT_EQ(mBeeps, 2);
}

// A stop once the only profile has begun its points: that profile is dropped and the step ends
// stopped.
TEST_F(EngineGainRangeTest, AStopWithinAProfileDropsItAndEndsTheStepStopped) {
    KeepSpeeds(1);
    bool measuring = false;
    // Sub-level 15 follows the stabilisation (main 10) and the signal set-up; the points move
    // it on from there.
    mProgress.mOnMain = [&](uint32_t percent) { measuring = measuring || percent == 10; };
    mProgress.mOnSub = [&](uint32_t percent) {
        if (measuring && percent > 15) {
            mEngine.Stop();
        }
    };
    EXPECT_EQ(mEngine.MeasureGainRange(), 1);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_TRUE(mEngine.GetFitProfiles().empty());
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
    EXPECT_TRUE(mEngine.GetFitProfiles().empty());
    EXPECT_TRUE(mEngine.GetShiftProfiles().empty());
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
