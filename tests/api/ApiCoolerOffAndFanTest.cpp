// CoolerOFF and SetFanMode through the C API over simulated PCI and USB cameras: the set point
// that reaches the head, the slot's cooler state, and the fan writes as the head's I2C bus saw
// them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

namespace {

using Bytes = std::vector<std::vector<uint8_t>>;

constexpr uint8_t kFanLines = 0x70;
constexpr uint8_t kFanController = 0x1F;
constexpr uint8_t kSpeedHigh = 68;
constexpr uint8_t kSpeedLow = 140;

void PrepareFanHead(TAcqData& settings) {
    settings.bVexa = 1;
    settings.miInternalFan = 1;
    settings.mFanSpeedHigh = kSpeedHigh;
    settings.mFanSpeedLow = kSpeedLow;
}

// ---- CoolerOFF on a PCI head: the set point goes through the mailbox (command 16). ----

class ApiCoolerOffPciTest : public OrvelTest::ApiPciTest {
protected:
    void SetUp() override {
        OrvelTest::ApiPciTest::SetUp();
        Micro& micro = PutCameraInSlot(TSlotState::initialised, PrepareFanHead);
        ASSERT_EQ(micro.OpenDevice(false), 20002u);
        micro.SetTemperatureRange(20, -80);
        BuildCapabilities();
        gSlotTemperature[0] = {1, 20, -80, -50, 20, -80};
        gSlotAcqData[0]->set_temperature = -50;
        micro.SetTemperatureStatus(20037);
        Head().Bus().Log().Clear();
    }

    OrvelSim::HeadRecords Records() { return Head().Commands().Records(); }
};

TEST_F(ApiCoolerOffPciTest, SwitchesOffAtTheHeadThenOnlyAnswers) {
    ASSERT_EQ(CoolerOFF(), 20002u);
    EXPECT_EQ(Records().setPointCode, 999u);
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 0);
    EXPECT_EQ(gSlotAcqData[0]->set_temperature, -999);
    EXPECT_EQ(gSlotMicro[0]->GetTemperatureStatusCode(), 20034);
    const std::vector<std::string> records = Log().RecordsOf("CoolerOFF");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), "Result: ui ret[ 20002 ]") << "no Params record";

    // Already off: the head hears nothing more.
    ASSERT_EQ(gSlotMicro[0]->SetTemperature(-40), 20002u);
    EXPECT_EQ(CoolerOFF(), 20002u);
    EXPECT_NE(Records().setPointCode, 999u);
}

TEST_F(ApiCoolerOffPciTest, RefusedSetPointLeavesTheCoolerOnForARetry) {
    Head().Faults().mailboxSilent.store(true);
    const unsigned int refused = CoolerOFF();
    EXPECT_NE(refused, 20002u);
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 1);
    EXPECT_EQ(gSlotAcqData[0]->set_temperature, -50);
    EXPECT_NE(gSlotMicro[0]->GetTemperatureStatusCode(), 20034);

    Head().Faults().mailboxSilent.store(false);
    EXPECT_EQ(CoolerOFF(), 20002u);
    EXPECT_EQ(Records().setPointCode, 999u);
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 0);
    EXPECT_EQ(gSlotAcqData[0]->set_temperature, -999);
}

TEST_F(ApiCoolerOffPciTest, SlotStatesAnswerBeforeTheHeadIsTouched) {
    struct Case {
        TSlotState state;
        unsigned int coolerOff;
        unsigned int fan;
    };
    const Case cases[] = {
        {TSlotState::none, 20075, 20075},
        {TSlotState::deviceOnly, 20013, 20013},
        {TSlotState::acquiring, 20072, 20072},
    };
    for (const Case& c : cases) {
        gSlotState[0].store(c.state);
        EXPECT_EQ(CoolerOFF(), c.coolerOff) << static_cast<int>(c.state);
        EXPECT_EQ(SetFanMode(0), c.fan) << static_cast<int>(c.state);
    }
    EXPECT_FALSE(Records().setPointCode.has_value());
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 1);
    EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), kFanLines).empty());
}

// ---- SetFanMode on a PCI head without a fan controller: the two lines of device 0x70. ----

TEST_F(ApiCoolerOffPciTest, FanLinesPerModeAfterTheFullSpeedPattern) {
    ASSERT_TRUE(gSlotCapabilities[0]->FeatureBit8());
    struct Case {
        int mode;
        Bytes lines;
    };
    const Case cases[] = {
        {0, {{0x29, 0}, {0x2A, 0}, {0x29, 0}, {0x2A, 0}}},
        {1, {{0x29, 0}, {0x2A, 0}, {0x29, 0}, {0x2A, 1}}},
        {2, {{0x29, 0}, {0x2A, 0}, {0x29, 1}, {0x2A, 1}}},
    };
    for (const Case& c : cases) {
        Head().Bus().Log().Clear();
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        EXPECT_EQ(SetFanMode(c.mode), 20002u) << c.mode;
        EXPECT_GE(OrvelUtility::SdkClock::Microseconds() - start, 300'000u) << c.mode;
        EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFanLines), c.lines) << c.mode;
        EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), kFanController).empty());
        EXPECT_EQ(gSlotAcqData[0]->mFanMode, c.mode);
    }
}

TEST_F(ApiCoolerOffPciTest, ModeOutsideTheRangeWritesNothing) {
    ASSERT_EQ(SetFanMode(2), 20002u);
    Head().Bus().Log().Clear();
    EXPECT_EQ(SetFanMode(3), 20066u);
    EXPECT_EQ(SetFanMode(-1), 20066u);
    EXPECT_TRUE(Traffic().empty());
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);
}

TEST_F(ApiCoolerOffPciTest, NoFanControlAnswersBeforeTheModeIsJudged) {
    gSlotAcqData[0]->miInternalFan = 0;
    Head().Bus().Log().Clear();
    EXPECT_EQ(SetFanMode(3), 20991u);
    EXPECT_EQ(SetFanMode(-1), 20991u);
    EXPECT_EQ(SetFanMode(0), 20991u);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(ApiCoolerOffPciTest, FailedFullSpeedWriteIsTheResultAndLaterWritesStillRun) {
    ASSERT_EQ(SetFanMode(0), 20002u);
    Head().Faults().SetI2CNack(kFanLines, true);
    Head().Bus().Log().Clear();
    const unsigned int result = SetFanMode(2);
    Head().Faults().SetI2CNack(kFanLines, false);
    EXPECT_NE(result, 20002u);
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFanLines).size(), 4u)
        << "every write of the mode is still tried";
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 0);
}

// ---- USB heads. ----

class ApiCoolerOffUsbTest : public OrvelTest::ApiUsbTest {
protected:
    void Attach(int32_t productId) {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        OrvelSim::CameraDescription description = OrvelTest::MicroUsbCamera(productId);
        description.temperature.path = OrvelSim::TemperaturePath::Adc16Bit;
        description.temperature.codec = {-100.0, 0.01, 65535};
        AttachCamera(description, options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised, PrepareFanHead);
        ASSERT_EQ(micro.OpenDevice(false), 20002u);
        BuildCapabilities();
        gSlotTemperature[0] = {0, 20, -80, -50, 20, -80};
        OrvelDevice::StoreShared(OrvelDevice::Words(0).temperatureStatus, uint16_t{0});
    }
};

TEST_F(ApiCoolerOffUsbTest, CoolerOffReportsTheCoolerOffAndSendsNothingTwice) {
    Attach(17);
    gSlotMicro[0]->SetEMCCDHead(true);
    gSlotMicro[0]->SetEquationCoefficients(0.01f, -100.0f, 0.01f, -100.0f);
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-50), 20002u);
    OrvelDevice::StoreShared(OrvelDevice::Words(0).temperatureStatus, uint16_t{20037});

    ASSERT_EQ(CoolerOFF(), 20002u);
    EXPECT_EQ(gSlotAcqData[0]->set_temperature, -999);
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 0);
    EXPECT_EQ(LastTemperatureNotification(0), 0);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20034u);

    Head().Bus().Log().Clear();
    EXPECT_EQ(CoolerOFF(), 20002u);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(ApiCoolerOffUsbTest, FanControllerHeadsGetTheSpeedAfterInvertedFullSpeedLines) {
    for (const int32_t product : {17, 22, 26}) {
        Attach(product);
        struct Case {
            int mode;
            Bytes controller;
        };
        const Case cases[] = {
            {0, {{2, 0x2A}, {0, kSpeedHigh}}},
            {1, {{2, 0x2A}, {0, kSpeedLow}}},
            {2, {{2, 0x1A}}},
        };
        for (const Case& c : cases) {
            Head().Bus().Log().Clear();
            EXPECT_EQ(SetFanMode(c.mode), 20002u) << product << " mode " << c.mode;
            EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFanLines), (Bytes{{0x29, 1}, {0x2A, 1}}))
                << product << " mode " << c.mode;
            EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFanController), c.controller)
                << product << " mode " << c.mode;
            EXPECT_EQ(gSlotAcqData[0]->mFanMode, c.mode);
        }
        TearDownSlots();
    }
}

TEST_F(ApiCoolerOffUsbTest, LowSpeedWithoutItsCapabilityStopsAfterTheFullSpeedPattern) {
    Attach(14);
    ASSERT_FALSE(gSlotCapabilities[0]->FeatureBit8());
    ASSERT_EQ(SetFanMode(2), 20002u);
    Head().Bus().Log().Clear();
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(SetFanMode(1), 20991u);
    EXPECT_GE(OrvelUtility::SdkClock::Microseconds() - start, 300'000u);
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFanLines), (Bytes{{0x29, 1}, {0x2A, 1}}));
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);

    // A failed full-speed write does not hide the refusal of the low speed.
    Head().Faults().SetI2CNack(kFanLines, true);
    EXPECT_EQ(SetFanMode(1), 20991u);
    Head().Faults().SetI2CNack(kFanLines, false);
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);
}

TEST_F(ApiCoolerOffUsbTest, DemoModeDoesNotWait) {
    WriteIni("[System]\nDemoMode=1\n");
    Attach(17);
    ASSERT_TRUE(gSlotMicro[0]->IsDemoMode());
    // SDK time at a hundredth of real time: a slow (sanitized, loaded) run adds a few SDK
    // milliseconds, while the 300 ms pause, if it were made, would still show in full.
    const OrvelTest::ScopedTimeScale slowClock(OrvelUtility::SdkClock::TimeScale() / 100);
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(SetFanMode(0), 20002u);
    EXPECT_LT(OrvelUtility::SdkClock::Microseconds() - start, 300'000u);
}

TEST_F(ApiCoolerOffUsbTest, UsbQuellGoesThroughItsThermostats) {
    Attach(15);
    ASSERT_TRUE(gSlotMicro[0]->IsUSBQuell());
    Head().Bus().Log().Clear();
    EXPECT_EQ(SetFanMode(1), 20002u);
    EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), kFanLines).empty());
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 0x4B).size(), 3u);
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 0x4A).size(), 3u);
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 1);
}

}  // namespace
