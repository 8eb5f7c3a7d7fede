// CoolerOFF and SetFanMode through the C API over simulated PCI and USB cameras brought up by
// Initialize: the set point that reaches the head, the slot's cooler state, and the fan writes as
// the head's I2C bus saw them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/ShippedCameraFixture.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "support/ScopedTimeScale.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

using Bytes = std::vector<std::vector<uint8_t>>;

constexpr uint8_t kFanLines = 0x70;
constexpr uint8_t kFanController = 0x1F;
// The fan speeds of a head whose description names none.
constexpr uint8_t kSpeedHigh = 68;
constexpr uint8_t kSpeedLow = 140;

// I2C writes in `traffic` that set something: a register and its value or more. The monitor
// threads' reads write a register's address alone meanwhile.
std::size_t SettingWrites(const std::vector<OrvelSim::I2CTransfer>& traffic) {
    std::size_t writes = 0;
    for (const OrvelSim::I2CTransfer& transfer : traffic) {
        writes += transfer.direction == OrvelSim::I2CTransfer::Direction::Write &&
                          transfer.bytes.size() >= 2
                      ? 1
                      : 0;
    }
    return writes;
}

// The writes to the two fan lines (registers 0x29 and 0x2A of device 0x70) in `traffic`; the
// front end's monitor addresses other registers of that device meanwhile.
Bytes FanLineWrites(const std::vector<OrvelSim::I2CTransfer>& traffic) {
    Bytes lines;
    for (std::vector<uint8_t>& write : OrvelTest::WritesTo(traffic, kFanLines)) {
        if (!write.empty() && (write.front() == 0x29 || write.front() == 0x2A)) {
            lines.push_back(std::move(write));
        }
    }
    return lines;
}

// ---- CoolerOFF on a PCI head: the set point goes through the mailbox (command 16). ----

// default.ini's camera on a classic card: not an EMCCD head, so its set points go through the
// head's mailbox; its cooler is on at -50 degrees.
class ApiCoolerOffPciTest : public OrvelTest::ApiShippedPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::OnClassicCard(ApiShippedPciTest::Camera());
        camera.temperature.path = OrvelSim::TemperaturePath::Mailbox;
        return camera;
    }
    void SetUp() override {
        OrvelTest::ApiShippedPciTest::SetUp();
        ASSERT_FALSE(InitializeShippedCamera().IsEMCCDHead());
        ASSERT_EQ(CoolerON(), 20002u);
        ASSERT_EQ(SetTemperature(-50), 20002u);
        ASSERT_TRUE(Records().setPointCode.has_value());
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

    // Already off: the head hears nothing more. A set point sent to the head directly marks
    // its record, so a second switch-off would show.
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

// ---- SetFanMode on a PCI head without a fan controller: the two lines of device 0x70. ----

// default.ini's EMCCD camera as shipped: its head has an internal fan.
class ApiFanPciTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        OrvelTest::ApiShippedPciTest::SetUp();
        InitializeShippedCamera();
        Head().Bus().Log().Clear();
    }
};

// Each state as a user's program reaches it: an acquisition that runs until it is stopped, a
// camera opened by InitializeDevice only, and no camera after ShutDown.
TEST_F(ApiFanPciTest, SlotStatesAnswerBeforeTheHeadIsTouched) {
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-50), 20002u);
    const auto untouched = [this](const char* state) {
        EXPECT_TRUE(Head().Thermal().IsCoolerOn()) << state;
        EXPECT_TRUE(FanLineWrites(Traffic()).empty()) << state;
        EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), 0x4C).empty()) << state;
    };

    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    Head().Bus().Log().Clear();
    EXPECT_EQ(CoolerOFF(), 20072u);
    EXPECT_EQ(SetFanMode(0), 20072u);
    untouched("acquiring");
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 1);

    ShutDownShippedCamera();
    const OrvelTest::ScopedWorkingDirectory directory(Directory());
    ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    Head().Bus().Log().Clear();
    EXPECT_EQ(CoolerOFF(), 20013u);
    EXPECT_EQ(SetFanMode(0), 20013u);
    EXPECT_TRUE(FanLineWrites(Traffic()).empty()) << "device only";

    ASSERT_EQ(ShutDown(), 20002u);
    EXPECT_EQ(CoolerOFF(), 20075u);
    EXPECT_EQ(SetFanMode(0), 20075u);
}

TEST_F(ApiFanPciTest, FanLinesPerModeAfterTheFullSpeedPattern) {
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
        EXPECT_EQ(FanLineWrites(Traffic()), c.lines) << c.mode;
        EXPECT_TRUE(OrvelTest::WritesTo(Traffic(), kFanController).empty());
        EXPECT_EQ(gSlotAcqData[0]->mFanMode, c.mode);
    }
}

// The fan's settle holds no lock: a call of another thread that takes the global SDK lock runs
// while SetFanMode waits. The SDK clock is held, so the settle lasts until the test lets it go.
TEST_F(ApiFanPciTest, AnotherThreadsCallRunsWhileTheFanSettles) {
    OrvelUtility::SdkClockLimit held;
    held.HoldAt(OrvelUtility::SdkClock::Microseconds());
    std::atomic<unsigned int> fanAnswer{0};
    std::thread fan([&fanAnswer] { fanAnswer = SetFanMode(2); });
    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime(
        [this] { return FanLineWrites(Traffic()).size() >= 2; }, std::chrono::seconds(60)))
        << "the full-speed pattern";

    std::atomic<unsigned int> imageAnswer{0};
    std::thread other([&imageAnswer] { imageAnswer = SetImage(1, 1, 1, 512, 1, 512); });
    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime([&imageAnswer] { return imageAnswer != 0; },
                                               std::chrono::seconds(30)));
    EXPECT_EQ(imageAnswer, 20002u);
    EXPECT_EQ(fanAnswer, 0u) << "still settling";
    EXPECT_EQ(FanLineWrites(Traffic()).size(), 2u);

    held.Release();
    fan.join();
    other.join();
    EXPECT_EQ(fanAnswer, 20002u);
    EXPECT_EQ(FanLineWrites(Traffic()), (Bytes{{0x29, 0}, {0x2A, 0}, {0x29, 1}, {0x2A, 1}}));
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);
}

// An acquisition that begins while the fan settles keeps the fan at full speed: the mode's own
// writes would reach the head during the series.
TEST_F(ApiFanPciTest, AnAcquisitionBegunDuringTheSettleLeavesTheFanAtFullSpeed) {
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    Head().Bus().Log().Clear();
    std::atomic<unsigned int> fanAnswer{0};
    {
        OrvelUtility::SdkClockLimit held;
        held.HoldAt(OrvelUtility::SdkClock::Microseconds());
        std::thread fan([&fanAnswer] { fanAnswer = SetFanMode(2); });
        EXPECT_TRUE(OrvelTest::WaitUntilInRealTime(
            [this] { return FanLineWrites(Traffic()).size() >= 2; }, std::chrono::seconds(60)));
        std::atomic<unsigned int> startAnswer{0};
        std::thread start([&startAnswer] { startAnswer = StartAcquisition(); });
        EXPECT_TRUE(OrvelTest::WaitUntilInRealTime([&startAnswer] { return startAnswer != 0; },
                                                   std::chrono::seconds(30)));
        held.Release();
        fan.join();
        start.join();
        ASSERT_EQ(startAnswer, 20002u);
    }
    EXPECT_EQ(fanAnswer, 20072u);
    EXPECT_EQ(FanLineWrites(Traffic()), (Bytes{{0x29, 0}, {0x2A, 0}}));
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 0);
}

TEST_F(ApiFanPciTest, ModeOutsideTheRangeWritesNothing) {
    ASSERT_EQ(SetFanMode(2), 20002u);
    Head().Bus().Log().Clear();
    EXPECT_EQ(SetFanMode(3), 20066u);
    EXPECT_EQ(SetFanMode(-1), 20066u);
    EXPECT_EQ(SettingWrites(Traffic()), 0u);
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);
}

TEST_F(ApiFanPciTest, FailedFullSpeedWriteIsTheResultAndLaterWritesStillRun) {
    ASSERT_EQ(SetFanMode(0), 20002u);
    Head().Faults().SetI2CNack(kFanLines, true);
    Head().Bus().Log().Clear();
    const unsigned int result = SetFanMode(2);
    Head().Faults().SetI2CNack(kFanLines, false);
    EXPECT_NE(result, 20002u);
    EXPECT_EQ(FanLineWrites(Traffic()).size(), 4u) << "every write of the mode is still tried";
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 0);
}

// The same camera with a head that has no internal fan.
class ApiNoFanPciTest : public ApiFanPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ApiFanPciTest::Camera();
        camera.structure.push_back({"InternalFan", "0"});
        return camera;
    }
};

TEST_F(ApiNoFanPciTest, NoFanControlAnswersBeforeTheModeIsJudged) {
    ASSERT_EQ(gSlotAcqData[0]->miInternalFan, 0);
    EXPECT_EQ(SetFanMode(3), 20991u);
    EXPECT_EQ(SetFanMode(-1), 20991u);
    EXPECT_EQ(SetFanMode(0), 20991u);
    EXPECT_EQ(SettingWrites(Traffic()), 0u);
}

// ---- USB heads. ----

// usb-emccd.ini's camera with another product id, cooled through a 16-bit converter, brought up
// by Initialize.
class ApiCoolerOffUsbTest : public OrvelTest::ApiShippedUsbTest {
protected:
    void Attach(int32_t productId) {
        mProductId = productId;
        InitializeShippedCamera();
    }
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroUsbCamera(mProductId);
        camera.temperature.path = OrvelSim::TemperaturePath::Adc16Bit;
        camera.temperature.codec = {-100.0, 0.01, 65535};
        return camera;
    }

private:
    int32_t mProductId = 12;
};

TEST_F(ApiCoolerOffUsbTest, CoolerOffReportsTheCoolerOffAndSendsNothingTwice) {
    Attach(17);
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-50), 20002u);
    // A USB device posts no temperature events: the pending one a PCI driver leaves is put in
    // the device's word, to show that switching off clears it.
    OrvelDevice::StoreShared(OrvelDevice::Words(0).temperatureStatus, uint16_t{20037});

    ASSERT_EQ(CoolerOFF(), 20002u);
    EXPECT_FALSE(Head().Thermal().IsCoolerOn());
    EXPECT_EQ(gSlotAcqData[0]->set_temperature, -999);
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 0);
    EXPECT_EQ(LastTemperatureNotification(0), 0);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20034u);

    Head().Bus().Log().Clear();
    EXPECT_EQ(CoolerOFF(), 20002u);
    EXPECT_EQ(SettingWrites(Traffic()), 0u);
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
            EXPECT_EQ(FanLineWrites(Traffic()), (Bytes{{0x29, 1}, {0x2A, 1}}))
                << product << " mode " << c.mode;
            EXPECT_EQ(OrvelTest::WritesTo(Traffic(), kFanController), c.controller)
                << product << " mode " << c.mode;
            EXPECT_EQ(gSlotAcqData[0]->mFanMode, c.mode);
        }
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
    EXPECT_EQ(FanLineWrites(Traffic()), (Bytes{{0x29, 1}, {0x2A, 1}}));
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);

    // A failed full-speed write does not hide the refusal of the low speed.
    Head().Faults().SetI2CNack(kFanLines, true);
    EXPECT_EQ(SetFanMode(1), 20991u);
    Head().Faults().SetI2CNack(kFanLines, false);
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 2);
}

// A demo head opens no device: detector.ini describes it, down to the readout pattern and master
// files of the configuration archive.
TEST_F(ApiCoolerOffUsbTest, DemoModeDoesNotWait) {
    WriteIni(
        "[System]\nOperation=4\nDemoMode=1\nHead=QU8C97_UB\n[QU8C97_UB]\n"
        "EMCCDRegisterSize=536\nFormat=512,512\nPixel=16,16\nADChannels=2,2N\n"
        "HellAD2N=PATC97_2N.txt\nHellMaster=mstr+emccd512.mst\n");
    {
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(Initialize(Directory().string().c_str()), 20002u);
    }
    ASSERT_EQ(gSlotState[0].load(), TSlotState::initialised);
    ASSERT_TRUE(gSlotMicro[0]->IsDemoMode());
    // SDK time at a hundredth of real time: a slow (sanitized, loaded) run adds a few SDK
    // milliseconds, while the 300 ms pause, if it were made, would still show in full.
    {
        const OrvelTest::ScopedTimeScale slowClock(OrvelUtility::SdkClock::TimeScale() / 100);
        const uint64_t start = OrvelUtility::SdkClock::Microseconds();
        EXPECT_EQ(SetFanMode(0), 20002u);
        EXPECT_LT(OrvelUtility::SdkClock::Microseconds() - start, 300'000u);
    }
    EXPECT_EQ(ShutDown(), 20002u);
}

TEST_F(ApiCoolerOffUsbTest, UsbQuellGoesThroughItsThermostats) {
    Attach(15);
    ASSERT_TRUE(gSlotMicro[0]->IsUSBQuell());
    Head().Bus().Log().Clear();
    EXPECT_EQ(SetFanMode(1), 20002u);
    EXPECT_TRUE(FanLineWrites(Traffic()).empty());
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 0x4B).size(), 3u);
    EXPECT_EQ(OrvelTest::WritesTo(Traffic(), 0x4A).size(), 3u);
    EXPECT_EQ(gSlotAcqData[0]->mFanMode, 1);
}

}  // namespace
