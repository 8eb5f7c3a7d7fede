// What the engine reads of the default simulated camera and how it sets it up: the speed tables
// and coefficient slots, the two report forms, the fit and shift temperatures, the read-out
// outside the idle state and the profile acquisition set-up.
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "RecordingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace engine_test {
namespace {

// Name of AD channel 0, for the full report's expected text. The check is EXPECT because ASSERT
// can only be used in a function that returns void, so a failed call is reported and the caller
// still gets whatever the buffer holds, an empty string if nothing was written.
std::string ChannelName() {
    char name[16] = {};
    EXPECT_EQ(ovsys_GetChannelName(0, name), kSuccess);
    return name;
}

// Initialises the camera before each test but creates no engine, so a test can connect one or
// study an engine that has read nothing. A failed ASSERT in SetUp keeps the test body from
// running.
class EngineReadoutTest : public EnginePciTest {
protected:
    void SetUp() override {
        EnginePciTest::SetUp();
        ASSERT_EQ(InitializeCamera(), kSuccess);
    }
};

TEST_F(EngineReadoutTest, SlotsListEverySpeedOnceAscendingAndOnlyEMSpeedsAreUsed) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(Connect(engine, true), 0);
    ASSERT_EQ(engine.GetHSSpeeds().size(), 1u);
    const std::vector<float>& emSpeeds = engine.GetHSSpeeds()[0];
    // The engine keeps the speeds in the camera's index order, fastest first here, while the slots
    // are ascending. Index 0 therefore means 10 MHz in this list but 1 MHz in the slot list, and
    // the two indexes must not be mixed.
    EXPECT_EQ(emSpeeds, (std::vector<float>{10.0f, 1.0f}));
    // The conventional amplifier's 1 MHz is an EM speed too: one slot for it.
    const std::vector<float>& slots = engine.GetSlotHSSpeeds();
    EXPECT_EQ(slots, (std::vector<float>{1.0f, 10.0f}));
    EXPECT_EQ(engine.GetSlotADChannels(), std::vector<int32_t>(slots.size(), 0));
    EXPECT_EQ(engine.miTotalHSSpeeds, static_cast<int32_t>(emSpeeds.size()));
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
        const bool em = std::ranges::find(emSpeeds, slots[slot]) != emSpeeds.end();
        EXPECT_EQ(engine.IsCoefficientSlotUsed(static_cast<int32_t>(slot)), em) << slot;
    }
    // With two slots the indexes tried are -1, 2 and 16: below the range, just past its end and
    // well beyond it. Each must answer false.
    for (const int32_t outside : {-1, static_cast<int32_t>(slots.size()), 16}) {
        EXPECT_FALSE(engine.IsCoefficientSlotUsed(outside)) << outside;
    }
}

TEST_F(EngineReadoutTest, BriefReportListsEverySpeedOnOneLine) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    ASSERT_EQ(Connect(engine, true), 0);
    char model[260] = {};
    ASSERT_EQ(GetHeadModel(model), kSuccess);
    int serial = 0;
    ASSERT_EQ(GetCameraSerialNumber(&serial), kSuccess);
    std::ostringstream brief;
    EXPECT_EQ(engine.ReportCamera(brief, true), 0);
    // Serial number and model come from the SDK, so they follow the configured camera; sensor size
    // and speeds are fixed text. The brief form ends in a newline, while the full form below ends
    // directly after its last speed.
    EXPECT_EQ(brief.str(),
              "Serial      = X-" + std::to_string(serial) + "\nModel       = " + model +
                  "\nSensor Size = 512 x 512\nHorizontal Shift Speeds:\n" + "10, 1 MHz\n");
    std::ostringstream full;
    EXPECT_EQ(engine.ReportCamera(full, false), 0);
    EXPECT_TRUE(full.str().ends_with("Channel[ 0 ] = " + ChannelName() +
                                     "\n  HS Speed[ 0 ] = 10 MHz\n  HS Speed[ 1 ] = 1 MHz"))
        << full.str();
}

TEST_F(EngineReadoutTest, FitTemperatureGivesTheShiftTemperature) {
    struct Case {
        int8_t stored;
        int32_t fit;
        int32_t shift;
    };
    TEngineProbe engine(nullptr, nullptr, nullptr);
    // A stored 0 gives the default fit of -50; the other values are taken as they are. In these
    // cases fits of -50 and -59 shift to -70, -60 and -69 to -80, and -70 and -80 to -60. The byte
    // is signed: 0xB0 is 176 unsigned, and 176 - 256 = -80.
    for (const Case c :
         {Case{0, -50, -70}, Case{-59, -59, -70}, Case{-60, -60, -80}, Case{-69, -69, -80},
          Case{-70, -70, -60}, Case{static_cast<int8_t>(0xB0), -80, -60}}) {
        ASSERT_EQ(ovsys_SetInformationItem(23, &c.stored), kSuccess);
        ASSERT_EQ(ovsys_CommitHeadData(), kSuccess);
        engine.ReadFitTemperature();
        EXPECT_EQ(engine.GetFitTemperature(), c.fit) << int{c.stored};
        EXPECT_EQ(engine.GetShiftTemperature(), c.shift) << int{c.stored};
    }
}

TEST_F(EngineReadoutTest, ReadOutOutsideTheIdleStateOnlyAppliesTheBaseSettings) {
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    // Set by hand because the refused read-out asks the camera for nothing. The base settings pick
    // the last index, here 3 - 1 = 2.
    engine.miNumberVSSpeeds = 3;
    engine.SetState(3);
    EXPECT_EQ(engine.ReadCameraAndSetDefaults(), -1);
    EXPECT_TRUE(Log().RecordsOf("GetCameraSerialNumber").empty());
    EXPECT_TRUE(logger.mTexts.empty());
    EXPECT_EQ(engine.GetVSSpeedIndex(), 2);
    EXPECT_EQ(ParamsOf("SetShutter").back(),
              "Params: type[ 1 ]  mode[ 2 ]  closingtime[ 0 ]  openingtime[ 0 ]");
    EXPECT_EQ(ParamsOf("SetVSSpeed").back(), "Params: index[ 2 ]");
}

TEST_F(EngineReadoutTest, AnUnreadCameraSetsTheSDKDefaultDummyPixels) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.miDetectorWidth = 512;
    EXPECT_EQ(engine.SetRegisterSizeAndDummyPixels(), 0);
    // None of the expected values is -1, so a value the SDK calls leave unwritten shows up as a
    // failure.
    int32_t right = -1;
    int32_t left = -1;
    int32_t top = -1;
    int32_t bottom = -1;
    int32_t size = -1;
    ASSERT_EQ(ovsys_GetDummyPixels(&right, &left, &top, &bottom), kSuccess);
    ASSERT_EQ(ovsys_GetRegisterSize(&size), kSuccess);
    EXPECT_EQ(std::vector<int32_t>({right, left, top, bottom}),
              std::vector<int32_t>({8, 264, 0, 0}));
    EXPECT_EQ(size, 0);
}

TEST_F(EngineReadoutTest, ProfileSetUpTakesTheHighestAvailablePreAmpGainAndTheSlowestVSSpeed) {
    TRecordingLogger logger;
    TEngineProbe engine(&logger, nullptr, nullptr);
    ASSERT_EQ(Connect(engine, true), 0);
    int32_t highest = 0;
    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), kSuccess);
    for (int gain = 0; gain < gains; ++gain) {
        int status = 0;
        ASSERT_EQ(IsPreAmpGainAvailable(0, 0, 0, gain, &status), kSuccess);
        // The scan runs upwards, so the last available index wins: with availability 1, 1, 0 the
        // result is 1. If none is available it stays 0.
        highest = status > 0 ? gain : highest;
    }
    // Connecting may already have logged; clearing makes front() and back() below refer to the
    // set-up's own texts.
    logger.mTexts.clear();
    EXPECT_EQ(engine.SetUpProfileAcquisition(), 0);
    EXPECT_EQ(ParamsOf("SetPreAmpGain").back(), "Params: index[ " + std::to_string(highest) + " ]");
    int vsSpeeds = 0;
    ASSERT_EQ(GetNumberVSSpeeds(&vsSpeeds), kSuccess);
    // The slowest speed has the last index, which the final log text shows as 13 us.
    EXPECT_EQ(engine.GetVSSpeedIndex(), vsSpeeds - 1);
    EXPECT_EQ(ParamsOf("SetBaselineOffset").back(), "Params: offset[ 1000 ]");
    // A camera with LEDs exposes for them.
    ASSERT_FALSE(logger.mTexts.empty());
    if (engine.HasLEDs()) {
        EXPECT_EQ(logger.mTexts.front(), "Setting exposure time (Using LEDs)        = [ 0.005 ]\n");
    } else {
        EXPECT_EQ(ParamsOf("SetExposureTime").back(), "Params: time[  0.00000 ]");
    }
    EXPECT_EQ(logger.mTexts.back(), "HS Speed         = 10 MHz\nVS Speed         = 13 us\n");
}

}  // namespace
}  // namespace engine_test
