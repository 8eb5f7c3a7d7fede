// The integrate-on-chip frequency range and the fit of the pulse train, on a simulated USB Quell
// head, a simulated gater head reporting its mode byte, and a USB intensified head.
#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "api/IntensifiedPreparation.h"

namespace {

using OrvelTest::ApiPciTest;
using OrvelTest::ApiUsbTest;

constexpr unsigned int kSuccess = 20002;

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

class UsbIOCTest : public ApiUsbTest {
protected:
    TAcqData& Open(int32_t productId) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(OrvelTest::MicroUsbCamera(productId), options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised);
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        BuildCapabilities();
        return *gSlotAcqData[0];
    }
};

TEST_F(UsbIOCTest, USBQuellReportsMaxRepRateUnlessTheMCPRuleApplies) {
    TAcqData& settings = Open(15);
    settings.MCPType = 1;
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
    TAcqData& settings = Open(15);
    static_cast<void>(settings);
    double minimum = -1.0;
    double maximum = -1.0;
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(&minimum, nullptr), 20067u);
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(nullptr, &maximum), 20066u);
    EXPECT_EQ(minimum, -1.0);
    EXPECT_EQ(maximum, -1.0);
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(ovsys_GetDDGIOCFrequencyRange(nullptr, nullptr), 20013u);
    gSlotState[0].store(TSlotState::none);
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
    settings.MCPType = 0;
    settings.mDDGSettings.GetIOC().SetMinimumPeriod(4000000);
    const TRange range = ReadRange();
    EXPECT_EQ(range.result, kSuccess);
    EXPECT_EQ(range.maximum, 250000.0);
    settings.MCPType = 1;
    settings.mbGenII = 0;
    EXPECT_EQ(ReadRange().maximum, 5000.0);
}

TEST_F(UsbIOCTest, CheckStoresTheShortestPeriodOfTheHighestFrequency) {
    TAcqData& settings = Open(15);
    settings.MCPType = 1;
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

TEST_F(UsbIOCTest, OtherGateModesChangeNothing) {
    TAcqData& settings = Open(15);
    settings.mDDGSettings.SetGateMode(2);
    settings.exposure_time = 0.5f;
    settings.mUSBQuellDDGSettings.mMaxRepRate = 50000;
    const uint64_t before = settings.mDDGSettings.GetIOC().GetMinimumPeriod();
    gSlotState[0].store(TSlotState::acquiring);
    EXPECT_EQ(ovsys_CheckIOCTimings(), kSuccess);
    EXPECT_EQ(settings.exposure_time, 0.5f);
    EXPECT_EQ(settings.mDDGSettings.GetIOC().GetMinimumPeriod(), before);
    EXPECT_TRUE(Log().RecordsOf("ovsys_GetDDGIOCFrequencyRange").empty());
}

class GaterIOCTest : public ApiPciTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.headModel = "QH712";
        camera.frontEndModeByte = GetParam();
        return camera;
    }
};

TEST_P(GaterIOCTest, HighestFrequencyFollowsTheModeByte) {
    Micro& micro = PutCameraInSlot(TSlotState::initialised, [](TAcqData& settings) {
        settings.Quell = 1;
        settings.mHeadModel = "QH712";
    });
    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    micro.SetupFrontEndMode(*gSlotAcqData[0]);
    ASSERT_EQ(micro.GetFrontEndModeByte(), GetParam());
    ASSERT_EQ(BuildCapabilities().GetCameraType(), 11);
    const TRange range = ReadRange();
    EXPECT_EQ(range.result, kSuccess);
    EXPECT_EQ(range.maximum, GetParam() >= 100 ? 500000.0 : 50000.0);
}

INSTANTIATE_TEST_SUITE_P(ModeBytes, GaterIOCTest, ::testing::Values(99, 100, 101));

}  // namespace
