// The integrate-on-chip frequency range and the fit of the pulse train, on simulated cameras
// brought up by Initialize: a USB Quell head, a gater head reporting its mode byte, and a USB
// intensified head.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "api/IntensifiedPreparation.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/ScopedWorkingDirectory.h"

namespace {

struct TRange {
    unsigned int result = 0;
    double minimum = -1.0;
    double maximum = -1.0;
};

TRange ReadRange() {
    TRange range;
    range.result = ovsys_GetDDGIOCFrequencyRange(&range.minimum, &range.maximum);
    return range;
}

// The USB cameras by product id, brought up by Initialize: 15 is the USB Quell camera and 9 the
// USB intensified CCD head of usb-intensified.ini, 12 the EMCCD camera of usb-emccd.ini (no IOC).
class UsbIOCTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    TAcqData& Open(int32_t productId) {
        if (productId == 12) {
            InitializeUsbCamera(OrvelTest::ShippedCamera("usb-emccd.ini"));
        } else {
            InitializeUsbCamera(
                OrvelTest::ShippedCamera("usb-intensified.ini", productId == 15 ? 0 : 1));
        }
        return Settings();
    }
};

// The tube's kind (Gen II, filmless) and the time calibration mode are inputs no entry point
// carries and a USB Quell head's set-up does not read, so the tests set them in the settings.
TEST_F(UsbIOCTest, USBQuellReportsMaxRepRateUnlessTheMCPRuleApplies) {
    TAcqData& settings = Open(15);
    ASSERT_EQ(settings.MCPType, 1) << "a USB Quell head gates its MCP";
    TRange range = ReadRange();
    EXPECT_EQ(range.result, kSuccess);
    EXPECT_EQ(range.minimum, 1e-14);
    EXPECT_EQ(range.maximum, 500000.0);

    settings.mDDGSettings.SetTimeCalibrationMode(true);
    EXPECT_EQ(ReadRange().maximum, 5000.0);
    settings.mDDGSettings.SetTimeCalibrationMode(false);
    settings.mbGenII = 0;
    settings.mbFilmless = 0;
    EXPECT_EQ(ReadRange().maximum, 5000.0) << "neither Gen II nor filmless";
    settings.mbFilmless = 1;
    EXPECT_EQ(ReadRange().maximum, 500000.0);
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_GetDDGIOCFrequencyRange"));
}

TEST_F(UsbIOCTest, RefusalsWriteNothing) {
    Open(15);
    double minimum = -1.0;
    double maximum = -1.0;
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(&minimum, nullptr), 20067u);
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(nullptr, &maximum), 20066u);
    EXPECT_EQ(minimum, -1.0);
    EXPECT_EQ(maximum, -1.0);
    ShutDownShippedCamera();
    {
        WriteIni(DetectorIni());
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), kSuccess);
    }
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(nullptr, nullptr), 20013u);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(&minimum, &maximum), 20075u);
    EXPECT_EQ(ovsys_CheckIOCTimings(), 20075u);
    EXPECT_EQ(maximum, -1.0);
}

TEST_F(UsbIOCTest, CameraWithoutIOCIsNotSupported) {
    Open(12);
    EXPECT_EQ(ReadRange().result, 20991u);
}

// The USB intensified head has no rule of its own: it reports the IOC record's highest
// frequency, never an unset value.
TEST_F(UsbIOCTest, IntensifiedHeadReportsTheRecordsHighestFrequency) {
    TAcqData& settings = Open(9);
    // The head's tube: MCP gating off, then on with a tube that is neither Gen II nor filmless;
    // the shortest period is the pulse train's input. No entry point carries any of them.
    settings.MCPType = 0;
    settings.mDDGSettings.GetIOC().SetMinimumPeriod(4000000);
    const TRange range = ReadRange();
    EXPECT_EQ(range.result, kSuccess);
    EXPECT_EQ(range.maximum, 250000.0);
    settings.MCPType = 1;
    settings.mbGenII = 0;
    EXPECT_EQ(ReadRange().maximum, 5000.0);
}

// The highest repetition rate is the head's (its data pages); the tests vary it in the settings
// copy to reach both outcomes, and set the exposure and gate mode no entry point carries.
TEST_F(UsbIOCTest, CheckStoresTheShortestPeriodOfTheHighestFrequency) {
    TAcqData& settings = Open(15);
    ASSERT_EQ(settings.MCPType, 1);
    settings.mUSBQuellDDGSettings.mMaxRepRate = 50000;
    settings.exposure_time = 0.5f;
    EXPECT_EQ(ovsys_CheckIOCTimings(), kSuccess);
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetMinimumPeriod(), 20000000u);

    settings.mDDGSettings.SetTimeCalibrationMode(true);
    EXPECT_EQ(ovsys_CheckIOCTimings(), kSuccess);
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetMinimumPeriod(), 200000000u);
}

TEST_F(UsbIOCTest, HighestFrequencyOfZeroKeepsTheShortestPeriod) {
    TAcqData& settings = Open(15);
    settings.mUSBQuellDDGSettings.mMaxRepRate = 0;
    const uint64_t before = settings.mDDGSettings.GetIOC().GetMinimumPeriod();
    EXPECT_EQ(ovsys_CheckIOCTimings(), kSuccess);
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetMinimumPeriod(), before);
}

// During a run till abort (ended by ShutDown), another gate mode leaves the exposure and the
// pulse train alone.
TEST_F(UsbIOCTest, OtherGateModesChangeNothing) {
    TAcqData& settings = Open(15);
    ASSERT_EQ(SetAcquisitionMode(5), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    settings.mDDGSettings.SetGateMode(2);
    settings.exposure_time = 0.5f;
    settings.mUSBQuellDDGSettings.mMaxRepRate = 50000;
    const uint64_t before = settings.mDDGSettings.GetIOC().GetMinimumPeriod();
    // The start asked for the range itself: only the check's own asking counts.
    const std::size_t ranges = Log().RecordsOf("ovsys_GetDDGIOCFrequencyRange").size();
    EXPECT_EQ(ovsys_CheckIOCTimings(), kSuccess);
    EXPECT_EQ(settings.exposure_time, 0.5f);
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetMinimumPeriod(), before);
    EXPECT_EQ(Log().RecordsOf("ovsys_GetDDGIOCFrequencyRange").size(), ranges);
}

// The gated head of pci-intensified.ini as a front-end gater (QH712) reporting `GetParam()` as its
// mode byte, read by detector.ini as a gated head.
class GaterIOCTest : public OrvelTest::ApiShippedPciTest,
                     public ::testing::WithParamInterface<uint8_t> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("pci-intensified.ini");
        camera.headModel = "QH712";
        camera.frontEndModeByte = GetParam();
        return camera;
    }
    std::string DetectorIni() const override {
        return "[System]\nOperation=5\nHead=QH712\n[QH712]\nQuell=1\n";
    }
};

TEST_P(GaterIOCTest, HighestFrequencyFollowsTheModeByte) {
    const Micro& micro = InitializeShippedCamera();
    ASSERT_EQ(micro.GetFrontEndModeByte(), GetParam());
    ASSERT_NE(gSlotCapabilities[0], nullptr);
    ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 11);
    const TRange range = ReadRange();
    EXPECT_EQ(range.result, kSuccess);
    EXPECT_EQ(range.maximum, GetParam() >= 100 ? 500000.0 : 50000.0);
}

INSTANTIATE_TEST_SUITE_P(ModeBytes, GaterIOCTest, ::testing::Values(99, 100, 101));

}  // namespace
