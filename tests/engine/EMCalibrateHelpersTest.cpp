// The engine's measurement helpers over the default simulated camera: the VS DAC frames on the
// head's own bus, the acquisition wait, the window means, the debug image and the EM gain
// switch-on.
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "ExceptionCode.h"
#include "api/HeadAccessEntryPoints.h"
#include "engine/ImageSink.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_test {
namespace {

using Bytes = std::vector<uint8_t>;
using OrvelUtility::SdkClock;

// Keeps the reported names in call order. Each one is copied into a std::string, so a name stays
// readable after the engine's pointer is gone.
class TRecordingSink : public IImageSink {
public:
    void ImageSaved(const char* fileName) override { mFiles.emplace_back(fileName); }
    std::vector<std::string> mFiles;
};

// Starts at -1 so that a call that leaves the value untouched reads as neither on nor off. The
// check is an EXPECT because gtest's ASSERT macros need a function returning void.
int32_t ExternalBusEnabled() {
    int32_t enabled = -1;
    EXPECT_EQ(ovsys_IsExternalI2CBusEnabled(&enabled), kSuccess);
    return enabled;
}

class EngineHelpersTest : public EnginePciTest {
protected:
    // The camera must be up before the engine connects. A failed ASSERT here keeps the test body
    // from running on an unconnected engine.
    void SetUp() override {
        EnginePciTest::SetUp();
        ASSERT_EQ(Connect(mEngine), 0);
    }
    // Before the fixture shuts the camera down.
    void TearDown() override {
        mEngine.Detach();
        EnginePciTest::TearDown();
    }

    // Declared before the engine, which holds its address: members are destroyed in reverse order,
    // so the sink outlives the engine.
    TRecordingSink mSink;
    TEngineProbe mEngine{nullptr, &mSink, nullptr};
};

TEST_F(EngineHelpersTest, VSDACFramesCarryChannelCommandNibbleAndTwelveBits) {
    struct Case {
        uint8_t channel;
        int32_t value;
        Bytes bytes;
    };
    // The first byte is the channel. The second holds the command nibble 2 above the value's top
    // four bits, and the third holds its low eight: 2048 is 0x800 and gives 0x28, 0x00, while 4095
    // is 0xFFF and gives 0x2F, 0xFF.
    const std::vector<Case> cases{
        {1, 2048, {1, 0x28, 0x00}},
        {2, 0, {2, 0x20, 0x00}},
        {1, 4095, {1, 0x2F, 0xFF}},
        // Values outside the DAC's range are kept to it: no wrapped byte, no other command.
        {1, 4096, {1, 0x2F, 0xFF}},
        {1, 70000, {1, 0x2F, 0xFF}},
        {2, -1, {2, 0x20, 0x00}},
    };
    for (const Case& c : cases) {
        // Counted anew for each case, since the list also holds the frames of earlier cases. The
        // ASSERT on exactly one more also makes back() valid.
        const std::size_t before = WritesTo(12).size();
        mEngine.WriteVSDAC(c.channel, c.value, 12);
        const std::vector<Bytes> writes = WritesTo(12);
        ASSERT_EQ(writes.size(), before + 1) << c.value;
        EXPECT_EQ(writes.back(), c.bytes) << c.value;
        EXPECT_EQ(ExternalBusEnabled(), 1);
    }
}

TEST_F(EngineHelpersTest, AFailedVSDACWriteNamesTheBusWriteAndSwitchesTheExternalBusBackOn) {
    // The head refuses address 12, so the write throws. The external bus must be back on even on
    // this path, and the engine ends in state 0.
    Head().Faults().SetI2CNack(12, true);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.WriteVSDAC(1, 2048, 12); }, &text), 10009);
    EXPECT_TRUE(text.starts_with("Error interfacing with Driver - I2CBurstWrite - ")) << text;
    EXPECT_EQ(mEngine.GetState(), 0);
    EXPECT_EQ(ExternalBusEnabled(), 1);
}

TEST_F(EngineHelpersTest, WaitingOnAnIdleCameraPollsOnce) {
    const uint64_t start = SdkClock::Microseconds();
    mEngine.WaitWhileAcquiring();
    // Even with nothing to wait for, the call takes at least 30000 microseconds, or 30 ms, on the
    // SDK's clock. No upper limit is checked.
    EXPECT_GE(SdkClock::Microseconds() - start, 30000u);
}

TEST_F(EngineHelpersTest, WaitingWithoutAStatusEndsWithTheStatusCallsFailure) {
    // With the SDK shut down the status call fails with 20075. The wait must throw on that, as a
    // loop that went on polling would never end.
    ASSERT_EQ(ShutDown(), kSuccess);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.WaitWhileAcquiring(); }, &text), 10009);
    EXPECT_EQ(text, "Error interfacing with Driver - GetStatus - 20075");
}

TEST_F(EngineHelpersTest, AMeasuredFrameGoesToTheImageSinkAndAUniformOneDoesNot) {
    // The image is saved under the bare name "test.bmp", so it lands in the working directory;
    // this points that at the test's own directory.
    const OrvelTest::ScopedWorkingDirectory directory(Directory());
    mSink.mFiles.clear();
    ASSERT_EQ(StartAcquisition(), kSuccess);
    mEngine.WaitWhileAcquiring();
    float meanA = 0.0f;
    float meanB = 0.0f;
    // Starts true so that the false expected below must have been written by the measurement.
    bool saturated = true;
    const std::size_t before = Log().RecordsOf("GetAcquiredData").size();
    const float difference = mEngine.MeasureWindowMeans(meanA, meanB, saturated);
    const std::size_t measuring = Log().RecordsOf("GetAcquiredData").size() - before;
    EXPECT_FLOAT_EQ(difference, meanA - meanB);
    EXPECT_GT(meanB, 0.0f);
    EXPECT_FALSE(saturated);
    EXPECT_EQ(mSink.mFiles, std::vector<std::string>{"test.bmp"});
    EXPECT_TRUE(std::filesystem::exists(Directory() / "test.bmp"));

    // What the debug image's own saving reads, so that what is left is the windows' reads.
    const std::size_t beforeSaving = Log().RecordsOf("GetAcquiredData").size();
    mEngine.SaveDebugImage();
    const std::size_t saving = Log().RecordsOf("GetAcquiredData").size() - beforeSaving;
    // Two windows with two records each make 4; one read shared by both windows would leave 2.
    EXPECT_EQ(measuring - saving, 4u)
        << "each window reads the acquisition anew (a Params and a Result record each)";
    // The explicit save may have added a name. Cut back to one entry, the list would show 2 if the
    // uniform frame below were reported.
    mSink.mFiles.resize(1);

    std::fill(mEngine.mImageBuffer.begin(), mEngine.mImageBuffer.end(), 7);
    mEngine.SaveDebugImage();
    EXPECT_EQ(mSink.mFiles.size(), 1u);
}

TEST_F(EngineHelpersTest, WindowMeansSumInSinglePrecision) {
    // 2^24 + 1 + 1 in single precision stays 2^24: the mean is 5592405.5, not 5592406.
    mEngine.mImageBuffer[0] = 16777216;
    mEngine.mImageBuffer[1] = 1;
    mEngine.mImageBuffer[2] = 1;
    bool saturated = false;
    // Window bounds are inclusive, so 0 to 2 in row 0 is three pixels. 16777216 / 3 is 5592405.33,
    // and floats of that size are 0.5 apart, which gives 5592405.5. The comparison is exact
    // because EXPECT_FLOAT_EQ's tolerance of 4 steps, here 2.0, would also accept 5592406.
    EXPECT_EQ(mEngine.WindowMean({0, 2, 0, 0}, saturated), 5592405.5f);
}

TEST_F(EngineHelpersTest, WindowsOutsideTheImageOrNoBufferAreRefusedBeforeAnyRead) {
    const std::array<int32_t, 4> inside = mEngine.miWindowB;
    const std::size_t reads = Log().RecordsOf("GetAcquiredData").size();
    // The last index is inclusive, so an end equal to the width or height is already one past the
    // image. The other two start before column 0 and end before they start.
    for (const std::array<int32_t, 4>& window :
         {std::array<int32_t, 4>{0, mEngine.GetImageWidth(), 0, 0},
          std::array<int32_t, 4>{0, 0, 0, mEngine.GetImageHeight()},
          std::array<int32_t, 4>{-1, 3, 0, 0}, std::array<int32_t, 4>{5, 4, 0, 0}}) {
        mEngine.miWindowB = window;
        std::string text;
        EXPECT_EQ(ExceptionCode([&] { mEngine.GetMeanDifference(); }, &text), 10001);
        EXPECT_EQ(text, "This camera is not Brixel compatible.\n");
    }
    // The valid window goes back first, so that the empty buffer alone causes the next refusal.
    mEngine.miWindowB = inside;
    mEngine.mImageBuffer.clear();
    EXPECT_EQ(ExceptionCode([&] { mEngine.GetMeanDifference(); }), 10001);
    EXPECT_EQ(Log().RecordsOf("GetAcquiredData").size(), reads);
}

TEST_F(EngineHelpersTest, EMGainSwitchesOnAtOneAfterFifteenSecondsOfSettling) {
    // The darkness test of the connection left the linear gain mode.
    ASSERT_EQ(SetEMGainMode(0), kSuccess);
    int32_t gain = 0;
    const uint64_t start = SdkClock::Microseconds();
    EXPECT_EQ(mEngine.FindEMGainSwitchOn(gain), 0);
    EXPECT_EQ(gain, 1);
    EXPECT_GE(SdkClock::Microseconds() - start, 15000000u);
    EXPECT_EQ(mEngine.GetState(), 2);
}

// In the linear gain mode the camera's lowest gain is above 1: the first setting it reports back
// is taken, or the search fails when the camera refuses it.
TEST_F(EngineHelpersTest, InTheLinearModeTheSwitchOnTakesTheCamerasLowestGainOrFails) {
    ASSERT_EQ(SetEMGainMode(2), kSuccess);
    // State 3 tells the outcomes apart: success leaves it as it was, while failure puts the engine
    // in state 2.
    mEngine.SetState(3);
    int32_t gain = 0;
    std::string text;
    const int code = ExceptionCode([&] { mEngine.FindEMGainSwitchOn(gain); }, &text);
    int lowest = 0;
    ASSERT_EQ(GetEMCCDGain(&lowest), kSuccess);
    if (code == 0) {
        EXPECT_EQ(gain, lowest);
        EXPECT_EQ(mEngine.GetState(), 3);
    } else {
        EXPECT_EQ(code, 10008);
        EXPECT_EQ(text, "Could not switch on EM Gain");
        EXPECT_EQ(mEngine.GetState(), 2);
    }
}

TEST_F(EngineHelpersTest, LEDsWhoseDACCannotBeWrittenAreNotTestedForAndStayOff) {
    const std::size_t brightness = WritesTo(112).size();
    const std::size_t starts = Log().RecordsOf("StartAcquisition").size();
    // Clears what the connection's own detection may have left, so that the results below come
    // from this call.
    mEngine.mbHasLEDs = false;
    mEngine.mLEDControl.Reset();
    Head().Faults().SetI2CNack(13, true);
    mEngine.DetectLEDs();
    EXPECT_FALSE(mEngine.HasLEDs());
    // The one failed DAC write ends the detection early: no brightness is written to address 112
    // and no frame is taken.
    EXPECT_EQ(WritesTo(112).size(), brightness);
    EXPECT_EQ(Log().RecordsOf("StartAcquisition").size(), starts);
    EXPECT_EQ(mEngine.GetLEDControl().Record().mDACWriteFailures, 1);
    EXPECT_EQ(mEngine.GetLEDControl().Record().mStateSkips, 1);
}

}  // namespace
}  // namespace engine_test
