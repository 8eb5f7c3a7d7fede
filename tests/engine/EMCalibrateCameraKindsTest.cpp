// Connecting the engine to the other kinds of simulated camera: without LEDs, with stray light,
// the USB type-21 cameras (one of them a "1L" camera), and the "795" cameras whose slowest
// vertical shift speed has to reach 50 us at 10 MHz.
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "ExceptionCode.h"
#include "RecordingLogger.h"
#include "engine/DualProgress.h"
#include "engine/EMProfile.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class NoLEDCameraTest : public EnginePciTest {
protected:
    const char* SystemFile() const override { return "pci-no-leds.ini"; }
};

TEST_F(NoLEDCameraTest, DarknessTestMakesThreeMeasurementsAndFindsNoLEDs) {
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    EXPECT_FALSE(engine.HasLEDs());
    const std::string log = Joined(logger);
    EXPECT_EQ(Occurrences(log, "Light Dark Diff = "), 3u) << log;
    EXPECT_NE(log.find("1000x Gain 1s Light Dark Diff = "), std::string::npos);
    EXPECT_EQ(log.find("LEDs detected"), std::string::npos);
    // The measurement area stays the model's binned one.
    EXPECT_EQ(ParamsOf("SetImage").back(),
              "Params: hbin[ 1 ]  vbin[ 64 ]  hstart[ 1 ]  hend[ 512 ]  vstart[ 1 ]  vend[ 512 ]");
    EXPECT_EQ(engine.GetImagePixels(), 512 * 8);
    // The LEDs were tried at full drive and switched off; the state write is a skip.
    EXPECT_TRUE(InOrder(WritesTo(13), {Bytes{2, 0x2F, 0xFF}}));
    EXPECT_TRUE(InOrder(WritesTo(112), {Bytes{59, 255}, Bytes{59, 0}}));
    EXPECT_EQ(engine.GetLEDControl().Record().mStateSkips, 1);
}

// The head's pre-amp gains 1x, 2x and 4x are calibrated at both its EM speeds: the set-up takes
// the highest. A gain the head has no table entries for at the speed in use is refused there,
// and the refusal ends the set-up.
TEST_F(NoLEDCameraTest, ProfileSetUpSelectsTheHighestGainAndARefusalEndsIt) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    EXPECT_EQ(engine.GetPreAmpGainCount(), 3);
    EXPECT_EQ(engine.miPreAmpGain, 2);
    EXPECT_EQ(ParamsOf("SetPreAmpGain").back(), "Params: index[ 2 ]");
    EXPECT_EQ(Log().RecordsOf("SetPreAmpGain").back(), "Result: ui ret[ 20002 ]");

    // Gain 2 without its offset entry at 1 MHz (column 1), still whole at 10 MHz (column 0,
    // speed index 0, where the set-up asks).
    ASSERT_EQ(ovsys_SetAmpRestoreValues(1, 2, 0, 1000, 1000), kSuccess);
    ASSERT_EQ(SetHSSpeed(0, 1), kSuccess);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { engine.SetUpProfileAcquisition(); }, &text), 10009);
    EXPECT_EQ(text, "Error interfacing with Driver - SetPreAmpGain - 20066");
    EXPECT_EQ(engine.GetState(), 0);
}

class StrayLightCameraTest : public EnginePciTest {
protected:
    const char* SystemFile() const override { return "stray-light.ini"; }
};

TEST_F(StrayLightCameraTest, LightEndsTheTestAfterOneMeasurementAndTheSettingsAreRestored) {
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    logger.mTexts.clear();
    const std::size_t starts = Log().RecordsOf("StartAcquisition").size();
    EXPECT_FALSE(engine.IsInDarkness());
    EXPECT_EQ(Occurrences(Joined(logger), "Light Dark Diff = "), 1u);
    EXPECT_TRUE(Joined(logger).starts_with("Testing Darkness\n No Gain 30ms Light Dark Diff = "));
    EXPECT_GT(Log().RecordsOf("StartAcquisition").size(), starts);
    EXPECT_EQ(ParamsOf("SetNumberAccumulations").back(), "Params: number[ 10 ]");
    EXPECT_EQ(ParamsOf("SetNumberKinetics").back(), "Params: number[ 1 ]");
    EXPECT_EQ(ParamsOf("SetExposureTime").back(), "Params: time[  0.00000 ]");
}

class Type21CameraTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-88.ini"; }
};

// The constants and the two-byte VS DAC frame of a type-21 camera. (Its darkness test runs in
// the utility's whole run, which has the service mode that keeps the engine's VS level.)
TEST_F(Type21CameraTest, TakesTheType21ConstantsAndTheTwoByteVSFrame) {
    ASSERT_EQ(InitializeCamera(), kSuccess);
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    engine.mCapabilities.Size = sizeof(CapabilitiesRecord);
    ASSERT_EQ(GetCapabilities(&engine.mCapabilities), kSuccess);
    EXPECT_EQ(engine.mCapabilities.CameraType, 21u);
    engine.SetConstants();
    EXPECT_EQ(Joined(logger),
              "\nSetting Constants:\nVS_DAC_MIN = [ 1 ]\nVS_DAC_MAX = [ 255 ]\n"
              "VS_DAC_ADDRESS = [ 44 ]\nSATURATION_LEVEL = [ 500000 ]\n"
              "CAMERA_DARKNESS_THRESHOLD = [ 300 ]\n"
              "REQUIRED_BASE_SIGNAL = [ 400 ]\n"
              "ULTRA LED REQUIRED_BASE_SIGNAL = [ 350 ]\n");
    EXPECT_EQ(engine.GetVSDacLevel(), 128);

    const std::size_t before = WritesTo(44).size();
    engine.WriteVSDAC(1, engine.GetVSDacLevel(), engine.GetVSDacAddress());
    engine.WriteVSDAC(1, 300, engine.GetVSDacAddress());
    const std::vector<Bytes> writes = WritesTo(44);
    EXPECT_EQ(
        std::vector<Bytes>(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end()),
        (std::vector<Bytes>{{3, 128}, {3, 255}}));
}

// The SDK time at which a point reports the time left: after its gain change and settle wait,
// before its acquisition starts.
class TSettleClock : public TDualProgress {
public:
    int32_t SetProgress(uint32_t, uint32_t) override { return 0; }
    int32_t SetMainProgress(uint32_t) override { return 0; }
    int32_t SetSubProgress(uint32_t) override { return 0; }
    int32_t SetTimeLeft(uint32_t seconds) override {
        mMicroseconds.push_back(OrvelUtility::SdkClock::Microseconds());
        mSeconds.push_back(seconds);
        return 0;
    }
    std::vector<uint64_t> mMicroseconds;
    std::vector<uint32_t> mSeconds;
};

// The C88 camera is told by its device text ("C88"; the head model text "QU8" has no "88"): at
// HS speed 0 a gain change settles 10 s of camera time, at other speeds 1 s.
TEST_F(Type21CameraTest, C88CameraSettlesTenSecondsAfterAGainChangeAtHSSpeedZero) {
    const OrvelTest::ScopedTimeScale scale(20.0);
    TSettleClock clock;
    TEngineProbe engine(nullptr, nullptr, &clock);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    EXPECT_EQ(engine.GetDeviceText(), "C88");
    EXPECT_EQ(engine.GetHeadModelText().find("88"), std::string::npos) << engine.GetHeadModelText();
    engine.miHSSpeed = 1;
    EXPECT_EQ(engine.GetSettleTime(false), 1000);
    engine.miHSSpeed = 0;
    EXPECT_EQ(engine.GetSettleTime(true), 10000);
    const int32_t settle = engine.GetSettleTime(false);
    EXPECT_EQ(settle, 10000);

    engine.mfZeroGainLevel = 400.0f;
    engine.mfKineticCycleTime = 0.0f;
    engine.ConsumeTimeLeft(engine.GetTimeLeftMs());
    engine.AddTimeLeft(1000000);
    TEMProfile profile{1, 0, -65, 0, 10.0f, 1, 0.6f};
    int32_t count = 0;
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    engine.MeasureProfilePoints(profile, 100, 100, 1, settle, count, 0);
    ASSERT_EQ(clock.mMicroseconds.size(), 1u);
    EXPECT_GE(clock.mMicroseconds[0] - start, uint64_t{10000000});
    EXPECT_EQ(clock.mSeconds[0], 990u) << "the settle taken off the time left";
}

class Channel1LCameraTest : public EngineUsbTest {
protected:
    const char* SystemFile() const override { return "usb-type21-1l.ini"; }
};

TEST_F(Channel1LCameraTest, TakesTheBinnedAreaAndRaisedVSMinimumOfThe1LVariant) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    EXPECT_TRUE(engine.IsChannel1L());
    EXPECT_EQ(engine.GetVSDacMin(), 124);
    EXPECT_EQ(engine.GetVSDacLevel(), 189);
    EXPECT_EQ(engine.GetImageWidth(), 256);
    EXPECT_EQ(engine.GetImageHeight(), 2);
    EXPECT_EQ(
        ParamsOf("SetImage").back(),
        "Params: hbin[ 4 ]  vbin[ 512 ]  hstart[ 1 ]  hend[ 1024 ]  vstart[ 1 ]  vend[ 1024 ]");
    // No LED detection for a 1L camera.
    EXPECT_FALSE(engine.HasLEDs());
    const std::vector<Bytes> brightness = WritesTo(112);
    EXPECT_EQ(std::find(brightness.begin(), brightness.end(), Bytes{59, 255}), brightness.end());
}

class Slow795CameraTest : public EnginePciTest {
protected:
    const char* SystemFile() const override { return "pci-795.ini"; }
};

TEST_F(Slow795CameraTest, SlowestVSLimitRisesUntilTheSpeedReachesFiftyMicroseconds) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    ASSERT_EQ(Connect(engine), 0);
    EXPECT_GE(engine.GetVSSpeedMicroseconds(), 50.0f);
    const std::vector<std::string> params = ParamsOf("ovsys_SetSlowestVSSpeed");
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(params.front(), "Params: f_timeus[ 50.000000 ]");
    EXPECT_EQ(params.back(), "Params: f_timeus[ 52.000000 ]");
}

class Fast795CameraTest : public EnginePciTest {
protected:
    const char* SystemFile() const override { return "pci-795-fast-clock.ini"; }
};

TEST_F(Fast795CameraTest, ACameraWhoseSlowestSpeedNeverReachesFiftyMicrosecondsIsRefused) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    const TDetachOnExit detach(engine);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { Connect(engine); }, &text), 10001);
    EXPECT_TRUE(text.starts_with("This camera is not Brixel compatible.\n")) << text;
    EXPECT_NE(text.find(" us, below 50 us.\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace engine_test
