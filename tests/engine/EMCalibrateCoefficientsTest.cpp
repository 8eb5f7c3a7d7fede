// Coefficients the engine programs into the SDK reach the EM register: after
// ProgramSDKCoefficients a linear-mode gain g is written as the fit's DAC value for g, so the row
// the engine wrote is the row the SDK's conversion reads, for each EM speed of the camera.
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "RecordingLogger.h"
#include "api/orvelsdk.h"
#include "engine/EMCalibrate.h"
#include "engine/EMProfile.h"
#include "support/ScopedTimeScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace engine_test {
namespace {

class EngineCoefficientTest : public EnginePciTest {
protected:
    void SetUp() override {
        EnginePciTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(Connect(mEngine), 0);
    }
    void TearDown() override {
        mEngine.Detach();
        EnginePciTest::TearDown();
    }
    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }

    OrvelTest::ScopedTimeScale mScale{2000.0};
    TRecordingLogger mLogger;
    TEngineProbe mEngine{&mLogger, nullptr, nullptr};
};

// The DAC value of gain g on the fitted curve exp(A exp(B / (x + C))), moved by the shift factor
// per degree between the set point and the fit temperature.
double FitDAC(const TEMFitRecord& fit, int gain, int degreesFromFit) {
    const auto a = static_cast<float>(fit.mCoefficientA);
    const auto b = static_cast<float>(fit.mCoefficientB);
    const auto c = static_cast<float>(fit.mCoefficientC);
    const double shift = fit.mbShiftCalculated ? static_cast<float>(fit.mShiftFactor) : 0.0;
    return b / std::log(std::log(static_cast<double>(gain)) / a) - c + shift * degreesFromFit;
}

TEST_F(EngineCoefficientTest, ALinearGainReachesTheRegisterAsTheProgrammedFitsDAC) {
    const int32_t channel = mEngine.GetADChannel();
    const std::vector<float>& speeds = mEngine.GetHSSpeeds().at(static_cast<std::size_t>(channel));
    ASSERT_FALSE(speeds.empty());
    // Uncooled, the conversion works at 20 degrees: 85 above the fit temperature of -65.
    const int degreesFromFit = 20 - mEngine.GetFitTemperature();
    for (std::size_t speed = 0; speed < speeds.size(); ++speed) {
        // A curve per speed, unlike the camera's own, one with a shift and one without.
        TEMFitRecord fit;
        fit.mbCalculated = true;
        fit.mCoefficientA = 300.0 + 10.0 * static_cast<double>(speed);
        fit.mCoefficientB = -25000.0;
        fit.mCoefficientC = 3500.0;
        fit.mbShiftCalculated = speed % 2 == 0;
        fit.mShiftFactor = 2.0;
        auto profile = std::make_unique<TEMProfile>(1, channel, -65, static_cast<int32_t>(speed),
                                                    speeds[speed], 0, 1.0f);
        profile->SetExpFit(fit);
        mEngine.mFitProfiles.push_back(std::move(profile));

        ASSERT_EQ(SetHSSpeed(0, static_cast<int>(speed)), kSuccess);
        ASSERT_EQ(mEngine.ProgramSDKCoefficients(channel, speeds[speed], false), 0);
        ASSERT_EQ(SetEMGainMode(2), kSuccess);
        ASSERT_EQ(SetEMAdvanced(1), kSuccess);
        for (const int gain : {10, 50, 200, 1000}) {
            ASSERT_EQ(SetEMCCDGain(gain), kSuccess) << gain << " at speed " << speed;
            EXPECT_NEAR(RegisterValue(), FitDAC(fit, gain, degreesFromFit), 1.0)
                << "gain " << gain << " at speed " << speed;
        }
        ASSERT_EQ(SetEMCCDGain(0), kSuccess);
        ASSERT_EQ(SetEMGainMode(1), kSuccess);
    }
}

}  // namespace
}  // namespace engine_test
