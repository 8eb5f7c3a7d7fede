// The LED searches and the LED base-signal set-up over simulated cameras with calibration LEDs:
// the type-21 LED camera reaches its targets, the same camera with LEDs too dim for 450 counts
// gives up.
// GCC 12 sees a std::function member of <regex>'s matcher as maybe uninitialised in the
// sanitizer build, a false alarm of its own headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "ExceptionCode.h"
#include "RecordingLogger.h"
#include "engine/ImageSink.h"
#include "engine/RunState.h"
#include "support/ScopedTimeScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

namespace engine_test {
namespace {

// usb-type21-leds.ini's camera.
class EngineLEDCameraTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-leds.ini"; }
};

class EngineLEDSignalTest : public EngineLEDCameraTest {
protected:
    void SetUp() override {
        EngineLEDCameraTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(Connect(mEngine), 0);
        ASSERT_TRUE(mEngine.HasLEDs());
        // The measuring steps' acquisition set-up (the LED exposure).
        ASSERT_EQ(mEngine.SetUpProfileAcquisition(), 0);
        mLogger.mTexts.clear();
    }
    void TearDown() override {
        mEngine.Detach();
        EngineLEDCameraTest::TearDown();
    }

    int32_t LEDDAC() const { return mEngine.GetLEDControl().Record().mDAC; }
    int32_t LEDBrightness() const { return mEngine.GetLEDControl().Record().mBrightness; }
    // Every logged search line of `name` matches the fixed layout.
    void ExpectSearchLines(const std::string& name) {
        const std::regex layout(name +
                                R"(=\[ [ 0-9]{3}[0-9]\] MeanDiff=\[ [ -]*[0-9]+\.[0-9]{2}\])");
        int lines = 0;
        for (const std::string& text : mLogger.mTexts) {
            if (text.starts_with(name + "=")) {
                ++lines;
                EXPECT_TRUE(std::regex_match(text, layout)) << text;
            }
        }
        EXPECT_GT(lines, 0) << name;
    }

    OrvelTest::ScopedTimeScale mScale{100.0};
    TRecordingLogger mLogger;
    TEngineProbe mEngine{&mLogger, nullptr, nullptr};
};

TEST_F(EngineLEDSignalTest, TheVoltageSearchFindsTheDACForFourHundredFiftyCounts) {
    EXPECT_EQ(mEngine.SetLEDVoltage(), 0);
    const std::string all = Joined(mLogger);
    EXPECT_TRUE(all.starts_with("Setting LED Voltage")) << all;
    EXPECT_TRUE(all.ends_with("LED voltage set successfully\n")) << all;
    ExpectSearchLines("Voltage");
    // The last line is the reading within 1 % of 450 at the DAC recorded.
    const std::string& last = mLogger.mTexts.at(mLogger.mTexts.size() - 2);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(
        last, match, std::regex(R"(Voltage=\[ *([0-9]+)\] MeanDiff=\[ *([0-9.]+)\])")));
    EXPECT_EQ(std::stoi(match[1]), LEDDAC());
    EXPECT_LE(std::fabs(1.0 - std::stod(match[2]) / 450.0), 0.01) << last;
    // The connection left the LEDs dark: the first pass climbs past the top and is cut back,
    // the second comes down by the halved step.
    EXPECT_TRUE(mLogger.mTexts.at(1).starts_with("Voltage=[ 4095]")) << mLogger.mTexts.at(1);
    EXPECT_TRUE(mLogger.mTexts.at(2).starts_with("Voltage=[ 3071]")) << mLogger.mTexts.at(2);
    // Each reading is followed by the LEDs going dark.
    EXPECT_EQ(LEDBrightness(), 0);
}

TEST_F(EngineLEDSignalTest, TheSetUpLeavesDACWidthAndAZeroLevelNearThreeHundredFifty) {
    EXPECT_EQ(mEngine.SetUpLEDBaseSignal(), 0);
    const std::string all = Joined(mLogger);
    EXPECT_NE(all.find("LED voltage set successfully\n"), std::string::npos);
    EXPECT_NE(all.find("LED pulse width set successfully\n"), std::string::npos);
    ExpectSearchLines("PulseWidth");
    EXPECT_GT(LEDDAC(), 0);
    EXPECT_LT(LEDDAC(), 4095);
    EXPECT_GT(LEDBrightness(), 0);
    EXPECT_LE(LEDBrightness(), 255);
    EXPECT_LT(std::fabs(1.0 - mEngine.GetZeroGainLevel() / 350.0), 0.15)
        << mEngine.GetZeroGainLevel();
}

TEST_F(EngineLEDSignalTest, AStopRequestEndsASearchBeforeItsNextStep) {
    mEngine.SetState(5);
    EXPECT_EQ(mEngine.SetLEDVoltage(), -1);
    EXPECT_EQ(Joined(mLogger), "Setting LED VoltageCould not set LED voltage within margin\n");
    EXPECT_EQ(mEngine.SetUpLEDBaseSignal(), -1);
    mEngine.SetState(0);
    EXPECT_EQ(mEngine.SetLEDPulseWidth(), -1);
}

// Stops the run at the first reading of the zero EM gain level: the logger arms the image sink,
// which the engine calls after every reading.
class TStopInZeroLevel : public TLogger, public IImageSink {
public:
    int32_t Log(const char* text) override {
        mArmed = mArmed || std::string(text).starts_with("Determining Zero EM Gain Level");
        return 0;
    }
    void ImageSaved(const char*) override {
        if (mArmed && mEngine != nullptr) {
            mEngine->SetState(TRunState::kStopping);
        }
    }
    TEMCalibrate* mEngine = nullptr;

private:
    bool mArmed = false;
};

class EngineLEDStopTest : public EngineLEDCameraTest {
protected:
    void SetUp() override {
        EngineLEDCameraTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(Connect(mEngine), 0);
        ASSERT_TRUE(mEngine.HasLEDs());
        ASSERT_EQ(mEngine.SetUpProfileAcquisition(), 0);
    }
    void TearDown() override {
        mEngine.Detach();
        EngineLEDCameraTest::TearDown();
    }

    OrvelTest::ScopedTimeScale mScale{100.0};
    TStopInZeroLevel mStopper;
    TEngineProbe mEngine{&mStopper, &mStopper, nullptr};
};

// The stop comes after the first of the ten readings, which alone sums to near the settled 350
// counts: the set-up must end as a stop, not take that unfinished level for a settled one and
// report success.
TEST_F(EngineLEDStopTest, AStopDuringTheZeroLevelEndsTheSetUpAsAStop) {
    const OrvelTest::ScopedWorkingDirectory directory(Directory());  // the debug image
    mStopper.mEngine = &mEngine;
    mEngine.SetState(TRunState::kRunning);
    EXPECT_EQ(mEngine.SetUpLEDBaseSignal(), -1);
    EXPECT_EQ(mEngine.GetState(), TRunState::kStopping);
}

// LEDs a hundred times dimmer cannot give 450 counts even at the full DAC.
class EngineDimLEDTest : public EngineLEDSignalTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = EngineLEDSignalTest::UsbCamera();
        camera.sensor.ledElectronsPerSecond = 2000.0;
        return camera;
    }
};

TEST_F(EngineDimLEDTest, TooDimLEDsPushTheDACToItsEndUntilTheSetUpGivesUp) {
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.SetUpLEDBaseSignal(); }, &text), 10011);
    EXPECT_EQ(text, "Could not set up camera for EM Calibration");
    EXPECT_EQ(mEngine.GetState(), 2);
    const std::string all = Joined(mLogger);
    EXPECT_TRUE(all.ends_with("Could not set LED voltage within margin\n")) << all;
    EXPECT_NE(all.find("Voltage=[ 4095]"), std::string::npos) << all;
    EXPECT_EQ(all.find("Setting LED Pulse Width"), std::string::npos);
}

}  // namespace
}  // namespace engine_test
