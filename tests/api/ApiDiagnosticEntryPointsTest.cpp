// The registry's reset and dump, the log severity, frame time stamps and the temperature monitor's
// two entries, through their C names over the process frame and simulated cameras.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "api/ApiFixture.h"
#include "api/DiagnosticEntryPoints.h"
#include "api/ProcessFrame.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "util/ScopedSemaphoreWait.h"
#include "util/SystemsInUseBlock.h"

namespace {

class RegistryEntryPointsTest : public ::testing::Test {
protected:
    TSystemsInUseBlock Block() { return TSystemsInUseBlock(GetSystemsInUseBlock()); }
    static std::string Dump() {
        std::ostringstream out;
        EXPECT_EQ(ovsys_DumpSharedMemory(&out), 20002u);
        return out.str();
    }

    OrvelTest::ApiLogFixture mLog;
};

TEST_F(RegistryEntryPointsTest, DumpPrintsTheCountAndTheQuotedText) {
    ASSERT_TRUE(Block().IsOpen());
    Block().Clear();
    EXPECT_EQ(Dump(), "Devices = [ 0\nData = [ \"\" ]\n");

    Block().SetLineCount(2);
    ASSERT_TRUE(Block().SetText("41: U: 0\r\n42: P: 1\r\n"));
    EXPECT_EQ(Dump(), "Devices = [ 2\nData = [ \"41: U: 0\r\n42: P: 1\r\n\" ]\n");
    EXPECT_TRUE(mLog.HasParamsAndResult("ovsys_DumpSharedMemory"));
}

TEST_F(RegistryEntryPointsTest, DumpOfAnUnterminatedBlockStopsInsideIt) {
    uint8_t* block = GetSystemsInUseBlock();
    ASSERT_NE(block, nullptr);
    std::memset(block + kSystemsInUseTextOffset, 'x', kSystemsInUseTextBytes);
    const std::string printed = Dump();
    EXPECT_EQ(printed.find(std::string(kSystemsInUseTextBytes, 'x')), std::string::npos);
    EXPECT_NE(printed.find(std::string(kSystemsInUseMaxTextLength, 'x') + "\" ]\n"),
              std::string::npos);
}

TEST_F(RegistryEntryPointsTest, ResetClearsTheWholeBlock) {
    Block().SetLineCount(1);
    ASSERT_TRUE(Block().SetText("7: U: 0\r\n"));
    EXPECT_EQ(ovsys_ResetSharedMemory(), 20002u);
    const uint8_t* block = GetSystemsInUseBlock();
    for (uint32_t i = 0; i < kSystemsInUseBlockSize; ++i) {
        ASSERT_EQ(block[i], 0) << i;
    }
    // No records: the reset is not an API function with a frame.
    EXPECT_TRUE(mLog.RecordsOf("ovsys_ResetSharedMemory").empty());
}

// Another process holding the semaphore past the wait may be writing the block: nothing is
// cleared or printed then.
TEST_F(RegistryEntryPointsTest, RegistryHeldElsewhereIsNeitherClearedNorPrinted) {
    Block().SetLineCount(1);
    ASSERT_TRUE(Block().SetText("7: U: 0\r\n"));
    {
        const OrvelUtility::TScopedSemaphoreWait held(GetInitialisationSemaphore(), 0);
        ASSERT_TRUE(held.Obtained());
        // Each waits out its whole limit for the registry held here: side by side, once.
        std::string dumped = "not dumped";
        std::thread dump([&dumped] { dumped = Dump(); });
        EXPECT_EQ(ovsys_ResetSharedMemory(), 20002u);
        dump.join();
        EXPECT_EQ(dumped, "");
    }
    EXPECT_EQ(Block().GetText(), "7: U: 0\r\n");
    EXPECT_EQ(Dump(), "Devices = [ 1\nData = [ \"7: U: 0\r\n\" ]\n");
}

TEST_F(RegistryEntryPointsTest, WithoutTheProcessFrameNothingIsTouched) {
    ShutdownSDKProcess();
    ASSERT_EQ(GetSystemsInUseBlock(), nullptr);
    EXPECT_EQ(ovsys_ResetSharedMemory(), 20002u);
    EXPECT_EQ(Dump(), "");
    EXPECT_EQ(ovsys_DumpSharedMemory(nullptr), 20066u);
}

TEST_F(RegistryEntryPointsTest, LogSeverityFromNoneToVerbose) {
    for (const int32_t bad : {-1, 7, 1000}) {
        EXPECT_EQ(ovsys_SetLogSeverity(bad), 20066u) << bad;
        EXPECT_EQ(OrvelLog::GetMaxSeverity(), OrvelLog::Severity::debug) << bad;
    }
    EXPECT_EQ(ovsys_SetLogSeverity(6), 20002u);
    EXPECT_EQ(OrvelLog::GetMaxSeverity(), OrvelLog::Severity::verbose);
    EXPECT_EQ(ovsys_SetLogSeverity(0), 20002u);
    EXPECT_FALSE(OrvelLog::Enabled(OrvelLog::Severity::fatal));
    std::ostringstream out;
    ovsys_DumpSharedMemory(&out);
    EXPECT_TRUE(mLog.RecordsOf("ovsys_DumpSharedMemory").empty());
}

using FrameTimeStampTest = OrvelTest::ApiShippedPciTest;

TEST_F(FrameTimeStampTest, PciCameraKeepsNoStamps) {
    uint32_t count = 5;
    uint64_t stamp = 5;
    EXPECT_EQ(ovsys_GetFrameTimeStamp(&count, &stamp, 0), 20075u);
    InitializeShippedCamera();
    EXPECT_EQ(ovsys_GetFrameTimeStamp(&count, &stamp, 0), 20992u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(ovsys_GetFrameTimeStamp(nullptr, &stamp, 0), 20066u);
    EXPECT_EQ(ovsys_GetFrameTimeStamp(&count, nullptr, 0), 20067u);
}

// A USB Tirel head of a "MONO" model brought up by Initialize over a detector.ini with a Debug
// value: usb-tirel.ini's head, whose controller regulates its temperature, or
// usb-tirel-unregulated.ini's, whose Tirel 285 front end cannot.
class TemperatureEntryPointsTest : public OrvelTest::ApiShippedUsbTest {
protected:
    void Start(const char* description, int debug) {
        mDescription = description;
        mDebug = debug;
        InitializeShippedCamera();
    }
    OrvelSim::CameraDescription UsbCamera() const override {
        return OrvelTest::ShippedCamera(mDescription);
    }
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=QU8C97_MONO\nDebug=" + std::to_string(mDebug) +
               "\n[QU8C97_MONO]\nEMCCDRegisterSize=536\n";
    }

private:
    const char* mDescription = "usb-tirel.ini";
    int mDebug = 0;
};

TEST_F(TemperatureEntryPointsTest, SetPointAndToleranceByHeadAndDebugFlag) {
    struct Case {
        const char* description;
        int debug;
        int32_t flag;
        float tolerance;
    };
    const Case cases[] = {
        {"usb-tirel.ini", 0, 1, 2.5f},
        {"usb-tirel-unregulated.ini", 0, 0, 1.5f},
        {"usb-tirel.ini", 16, 1, 0.0001f},
        {"usb-tirel-unregulated.ini", 16, 0, 0.0001f},
        {"usb-tirel-unregulated.ini", 1, 0, 1.5f},
    };
    for (const Case& c : cases) {
        Start(c.description, c.debug);
        ASSERT_EQ(gSlotMicro[0]->IsTemperatureRegulated(), c.flag == 1) << c.description;
        int32_t flag = -1;
        float tolerance = -1.0f;
        EXPECT_EQ(ovsys_HasTemperatureSetPoint(&flag), 20002u);
        EXPECT_EQ(ovsys_GetTemperatureTolerance(&tolerance), 20002u);
        EXPECT_EQ(flag, c.flag) << c.description << " " << c.debug;
        EXPECT_FLOAT_EQ(tolerance, c.tolerance) << c.description << " " << c.debug;
    }
}

TEST_F(TemperatureEntryPointsTest, UninitialisedSlotAnswersWithTheDefaults) {
    int32_t flag = 0;
    float tolerance = 0.0f;
    EXPECT_EQ(ovsys_HasTemperatureSetPoint(&flag), 20075u);
    EXPECT_EQ(ovsys_GetTemperatureTolerance(&tolerance), 20075u);
    EXPECT_EQ(flag, 1);
    EXPECT_FLOAT_EQ(tolerance, 2.5f);
    EXPECT_EQ(ovsys_HasTemperatureSetPoint(nullptr), 20066u);
    EXPECT_EQ(ovsys_GetTemperatureTolerance(nullptr), 20066u);
}

}  // namespace
