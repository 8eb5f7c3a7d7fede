// The linear check over the default simulated camera (an aged EM register that no longer keeps
// the calibration it holds) and the stray-light camera: its verdict, its stops, its failures, one
// beep per profile, and the SDK's own coefficients back after a programmed profile.
#include "ExceptionCode.h"
#include "MeasuringStepFixture.h"
#include "engine/EMProfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace engine_test {
namespace {

constexpr int32_t kFitTemperature = -65;

class EngineLinearCheckTest : public MeasuringStepTest<EnginePciTest> {};

class EngineStrayLightTest : public MeasuringStepTest<EnginePciTest> {
protected:
    const char* SystemFile() const override { return "stray-light.ini"; }
};

// The aged register no longer reaches the gains its calibration promises.
TEST_F(EngineLinearCheckTest, WithTheAbortFlagTheFirstFailingPointEndsTheCheck) {
    KeepSpeeds(1);
    mEngine.SetAbortOnLinearCheck(true);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.LinearCheck(kFitTemperature, false); }, &text), 10006);
    EXPECT_EQ(text, "Linear Check has shown EM profile outside thresholds");
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_TRUE(
        Logged("BRIXEL Linear Profile for camera X-9701\n"
               "=======================================\n"));
    EXPECT_TRUE(Logged("Could not program Brixel coefficients in SDK. Using camera's"));
    EXPECT_EQ(CountLogged(" FAIL"), 1u);
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    EXPECT_EQ(mBeeps, 0);
}

// Without the flag the failing points are only marked: the profile is listed, and a stop after
// it ends the check before the next speed.
TEST_F(EngineLinearCheckTest, WithoutTheAbortFlagFailingPointsAreMarkedAndAStopEndsTheCheck) {
    KeepSpeeds(2);
    mProgress.mOnMain = [this](uint32_t percent) {
        if (percent > 10) {
            mEngine.Stop();
        }
    };
    EXPECT_EQ(mEngine.LinearCheck(kFitTemperature, false), 1);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_TRUE(Logged(" FAIL"));
    ASSERT_EQ(mEngine.GetLinearProfiles().size(), 1u);
    EXPECT_EQ(mEngine.GetLinearProfiles()[0]->GetHSSpeedIndex(), 0);
    EXPECT_GT(mEngine.GetLinearProfiles()[0]->GetPointCount(), 20u);
    EXPECT_EQ(mProgress.ProfileLevels(), (std::vector<uint32_t>{55}));
    EXPECT_EQ(mBeeps, 1);
    EXPECT_EQ(CountLogged("Testing Darkness"), 1u);
}

TEST_F(EngineLinearCheckTest, AStopWhileTheTemperatureSettlesMeasuresNothing) {
    std::size_t subCalls = 0;
    mProgress.mOnSub = [&](uint32_t) {
        if (++subCalls == 2) {
            mEngine.Stop();
        }
    };
    mEngine.SetState(3);
    EXPECT_EQ(mEngine.MeasureLinearProfile(kFitTemperature, true, 0.0f, false), 0);
    subCalls = 0;
    mEngine.SetState(2);
    EXPECT_EQ(mEngine.LinearCheck(kFitTemperature, false), 1);
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    EXPECT_EQ(mBeeps, 0);
    EXPECT_FALSE(Logged("Testing Darkness"));
}

// The step frame: a state other than idle, running or stopping measures nothing and leaves
// the engine idle.
TEST_F(EngineLinearCheckTest, OutsideARunNothingIsMeasured) {
    struct Case {
        int32_t state;
        int expected;
    };
    for (const Case c : {Case{1, -1}, Case{0, -1}, Case{5, 1}}) {
        mEngine.SetState(c.state);
        EXPECT_EQ(mEngine.LinearCheck(kFitTemperature, false), c.expected) << c.state;
        EXPECT_EQ(mEngine.GetState(), 2) << c.state;
    }
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    EXPECT_FALSE(Logged("BRIXEL Linear Profile"));
    EXPECT_EQ(mBeeps, 0);
}

TEST_F(EngineLinearCheckTest, ASpeedNoChannelHasMeasuresNothing) {
    EXPECT_EQ(mEngine.RunLinearCheck(kFitTemperature, false, 123.0f, false), 0);
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    EXPECT_FALSE(Logged("Testing Darkness"));
    EXPECT_EQ(mBeeps, 0);
}

// A stored calibration under which even the lowest setting gives more than gain 1000: the SDK
// has no setting for the linear mode's gains and refuses the mode.
TEST_F(EngineLinearCheckTest, ACalibrationTheSDKCannotUseEndsTheCheckAtTheFirstProfile) {
    KeepSpeeds(1);
    const std::array<float, 4> unusable{10.0f, -1.0f, 3640.0f, 0.0f};
    std::array<uint32_t, 4> words{};
    std::memcpy(words.data(), unusable.data(), sizeof words);
    ASSERT_EQ(ovsys_SetEMGainCoefficients(words.data(), 4), kSuccess);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.LinearCheck(kFitTemperature, false); }, &text), 10006);
    EXPECT_EQ(text, "Could not activate linear gain mode - unavailable");
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    EXPECT_EQ(mBeeps, 0);
}

// A fitted profile of the speed is programmed before the profile and again after the signal
// set-up; afterwards the SDK holds its own coefficients again, not the ones programmed first.
TEST_F(EngineLinearCheckTest, AProgrammedProfileLeavesTheSDKWithItsOwnCoefficients) {
    KeepSpeeds(1);
    std::array<uint32_t, 5> before{};
    uint32_t count = static_cast<uint32_t>(before.size());
    ASSERT_EQ(ovsys_GetEMGainCoefficients(before.data(), &count), kSuccess);
    auto fitted = std::make_unique<TEMProfile>(9701, 0, kFitTemperature, 0,
                                               mEngine.GetHSSpeeds()[0][0], 0, 0.0f);
    TEMFitRecord fit;
    fit.mbCalculated = true;
    fit.mCoefficientA = 352.97;
    fit.mCoefficientB = -27355.65;
    fit.mCoefficientC = 3500.0;
    fitted->SetExpFit(fit);
    mEngine.mFitProfiles.push_back(std::move(fitted));

    EXPECT_EQ(mEngine.LinearCheck(kFitTemperature, false), 0);
    EXPECT_EQ(mEngine.GetLinearProfiles().size(), 1u);
    EXPECT_EQ(mBeeps, 1);
    EXPECT_EQ(CountLogged("Successfully programmed Brixel Coefficients into SDK"), 2u);
    std::array<uint32_t, 5> after{};
    count = static_cast<uint32_t>(after.size());
    ASSERT_EQ(ovsys_GetEMGainCoefficients(after.data(), &count), kSuccess);
    EXPECT_EQ(after, before);
}

TEST_F(EngineStrayLightTest, LightOnTheSensorEndsEitherStepBeforeItsFirstProfile) {
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"linear check", [this] { mEngine.LinearCheck(kFitTemperature, false); }},
        {"gain range", [this] { mEngine.MeasureGainRange(); }},
    };
    for (const auto& [name, step] : steps) {
        mEngine.SetState(2);
        std::string text;
        EXPECT_EQ(ExceptionCode(step, &text), 10002) << name;
        EXPECT_EQ(text,
                  "Error - Camera is not in darkness.\nEnsure no light is falling on senor during "
                  "Brixel")
            << name;
        EXPECT_EQ(mEngine.GetState(), 2) << name;
    }
    EXPECT_TRUE(mEngine.GetLinearProfiles().empty());
    EXPECT_TRUE(mEngine.GetFitProfiles().empty());
    EXPECT_EQ(mBeeps, 0);
}

}  // namespace
}  // namespace engine_test
