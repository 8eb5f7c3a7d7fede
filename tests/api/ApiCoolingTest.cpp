// The cooling calls through the C API over the simulated USB Vexa Ultra: the set point, the
// cooler, the readings with the stabilisation status the temperature monitor judges; the
// monitor's judgement of a head that does not regulate, and the fan thermostats of a USB Quell
// head.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/CoolerControl.h"
#include "api/ProcessFrame.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotTemperatureState.h"
#include "api/TemperatureMonitor.h"
#include "api/TemperatureThread.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "support/ScopedTimeScale.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"
#include "util/CriticalSection.h"

namespace {

using OrvelSim::I2CTransfer;

// usb-emccd.ini's camera as a USB Vexa Ultra (product 17) cooled through its 16-bit converter
// (degrees = 0.01 x code - 100), brought up by Initialize: its head structure carries the
// converter's coefficients.
class ApiCoolingTest : public OrvelTest::ApiShippedUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroUsbCamera(17);
        camera.temperature.path = OrvelSim::TemperaturePath::Adc16Bit;
        camera.temperature.codec = Codec();
        for (const auto& [key, value] : mStructureKeys) {
            camera.structure.push_back({key, value});
        }
        return camera;
    }
    void SetUp() override {
        OrvelTest::ApiShippedUsbTest::SetUp();
        InitializeShippedCamera();
    }

    // Kept by hand: the monitor thread Initialize started is stopped as ShutDown stops it and its
    // stop flag cleared again, so the test makes every pass itself and counts them.
    // The counters start afresh: the thread may have stopped in the middle of a count.
    static void TakeOverMonitorPasses() {
        StopTemperatureMonitor(0);
        gTemperatureThreads[0].mStopFlag.store(0);
        gSlotTemperatureState[0] = {};
    }

    // Kept by hand: a USB device posts no temperature events, so the "not reached" one a PCI
    // driver leaves pending (ApiPciCoolingTest) is put in the device's word.
    static void PendNotReachedEvent() {
        OrvelDevice::StoreShared(OrvelDevice::Words(0).temperatureStatus, uint16_t{20037});
    }

    // How the simulated converter codes the sensor's temperature.
    virtual OrvelSim::TemperatureCodec Codec() const { return {-100.0, 0.01, 65535}; }

    // Camera time passes: the simulated sensor follows its set point.
    static void Settle(uint32_t seconds) { OrvelUtility::SdkClock::Sleep(seconds * 1000); }

    // One monitor pass, then what GetTemperatureF answers.
    unsigned int PassAndRead() {
        MonitorTemperaturePass(0);
        float reading = 0.0f;
        return GetTemperatureF(&reading);
    }

    // Polls GetTemperatureF every 200 ms of camera time until it answers `until`, within
    // WaitUntil's limit of real time (a loaded machine holds the monitor thread back, and half an
    // hour of the fast clock ran out); each status seen, once per change.
    static std::vector<unsigned int> StatusesUntil(unsigned int until) {
        std::vector<unsigned int> seen;
        OrvelTest::WaitUntil([&] {
            float reading = 0.0f;
            const unsigned int status = GetTemperatureF(&reading);
            if (seen.empty() || seen.back() != status) {
                seen.push_back(status);
            }
            if (status == until) {
                return true;
            }
            OrvelUtility::SdkClock::Sleep(200);
            return false;
        });
        return seen;
    }

    // Writes to the 16-bit set-point converter since the bus log was last cleared.
    std::size_t SetPointWrites() { return OrvelTest::WritesTo(Traffic(), 0x41).size(); }

    // Head structure keys the camera's description adds, for the next InitializeShippedCamera.
    std::vector<std::pair<std::string, std::string>> mStructureKeys;

    // The sensor settles for ten minutes of camera time (Settle(600)) in 30 ms of real time.
    const OrvelTest::ScopedTimeScale mScale{20000.0};
};

TEST_F(ApiCoolingTest, StatusGoesFromNotReachedThroughInBandToStableAndDrifts) {
    TakeOverMonitorPasses();
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    EXPECT_EQ(Settings().set_temperature, -60);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20037u);

    Settle(600);
    for (int pass = 1; pass < 24; ++pass) {
        ASSERT_EQ(PassAndRead(), 20035u) << "pass " << pass;
    }
    EXPECT_EQ(PassAndRead(), 20036u) << "the 24th reading in the band";
    EXPECT_EQ(PassAndRead(), 20036u);

    // The head drifts away from the set point on its own.
    Head().Thermal().SetTarget(-40.0);
    Settle(600);
    EXPECT_EQ(PassAndRead(), 20040u);
    Head().Thermal().SetTarget(-60.0);
    Settle(600);
    for (int pass = 1; pass < 24; ++pass) {
        ASSERT_EQ(PassAndRead(), 20040u)
            << "drift stays until 24 readings in the band; pass " << pass;
    }
    EXPECT_EQ(PassAndRead(), 20036u);

    ASSERT_EQ(CoolerOFFInSlot(0), 20002u);
    EXPECT_EQ(GetTemperatureF(&reading), 20034u);
    EXPECT_EQ(Settings().set_temperature, -999);
}

TEST_F(ApiCoolingTest, TargetsAtTheLimitsAreAcceptedAndBeyondThemChangeNothing) {
    struct Case {
        int target;
        unsigned int result;
        int kept;
    };
    const std::vector<Case> cases{
        {20, 20002, 20}, {-100, 20002, -100}, {21, 20066, -100}, {-101, 20066, -100}};
    for (const Case& c : cases) {
        PendNotReachedEvent();
        EXPECT_EQ(SetTemperature(c.target), c.result) << c.target;
        EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, c.kept) << c.target;
        EXPECT_EQ(LastTemperatureNotification(0), c.result == 20002u ? 0 : 20037) << c.target;
    }
}

TEST_F(ApiCoolingTest, TargetWhileTheCoolerIsOffWaitsForCoolerOn) {
    ASSERT_EQ(SetTemperature(-50), 20002u);
    EXPECT_EQ(Settings().set_temperature, -999) << "the head set point stays off";
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20034u);
    ASSERT_EQ(CoolerON(), 20002u);
    EXPECT_EQ(Settings().set_temperature, -50);
    EXPECT_EQ(GetTemperatureF(&reading), 20037u);
    EXPECT_EQ(CoolerON(), 20002u) << "a second CoolerON sends nothing";
}

TEST_F(ApiCoolingTest, SameTargetAgainKeepsTheStableStatus) {
    TakeOverMonitorPasses();
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    Settle(600);
    for (int pass = 0; pass < 24; ++pass) {
        PassAndRead();
    }
    ASSERT_EQ(PassAndRead(), 20036u);
    EXPECT_EQ(SetTemperature(-60), 20002u);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20036u);
}

// The head refuses a new set point: the target is kept for the next CoolerON, the set point in
// force stays the one the head took, and stabilisation is judged afresh all the same.
TEST_F(ApiCoolingTest, RefusedSetPointLeavesTheOneInForce) {
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    Head().Faults().SetI2CNack(0x41, true);  // the 16-bit set-point converter
    const unsigned int refused = SetTemperature(-50);
    Head().Faults().SetI2CNack(0x41, false);
    EXPECT_NE(refused, 20002u);
    EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, -50);
    EXPECT_EQ(Settings().set_temperature, -60);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20037u);
}

TEST_F(ApiCoolingTest, PendingNotReachedEventReappliesAtTheTruncatedReading) {
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    Settle(30);
    PendNotReachedEvent();
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20038u);
    EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, static_cast<int>(std::trunc(reading)));
    EXPECT_EQ(LastTemperatureNotification(0), 0);
    EXPECT_NE(GetTemperatureF(&reading), 20038u) << "the next call reads normally";
}

TEST_F(ApiCoolingTest, PendingEventIsNeverReappliedAtAFailedReading) {
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    // The 16-bit temperature converter stops answering.
    Head().Faults().SetI2CNack(0x14, true);
    PendNotReachedEvent();
    float reading = 0.0f;
    EXPECT_NE(GetTemperatureF(&reading), 20038u);
    EXPECT_FLOAT_EQ(reading, -999.0f);
    EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, -60);
    EXPECT_EQ(LastTemperatureNotification(0), 20037) << "still pending for a later reading";
    Head().Faults().SetI2CNack(0x14, false);
}

TEST_F(ApiCoolingTest, NullOutputsAndDeviceOnlySlots) {
    EXPECT_EQ(GetTemperatureF(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetTemperatureF").back(),
              "Result: ui_ret[ 20066 ]  temperature[ 0.000000 ]");
    float value = 0.0f;
    EXPECT_EQ(GetTemperatureStatus(nullptr, nullptr, nullptr, nullptr), 20066u);
    EXPECT_EQ(GetTemperatureStatus(&value, &value, &value, nullptr), 20069u);
    EXPECT_EQ(IsCoolerOn(nullptr), 20066u);
    ShutDownShippedCamera();
    {
        const OrvelTest::ScopedWorkingDirectory directory(Directory());
        ASSERT_EQ(InitializeDevice(Directory().string().c_str()), 20002u);
    }
    EXPECT_EQ(CoolerON(), 20013u);
    EXPECT_EQ(SetTemperature(-10), 20013u);
    EXPECT_EQ(GetTemperatureF(&value), 20013u);
    ASSERT_EQ(ShutDown(), 20002u);
    EXPECT_EQ(SetTemperature(-10), 20075u);
}

TEST_F(ApiCoolingTest, CoolerModeFollowsTheCapability) {
    EXPECT_EQ(SetCoolerMode(1), 20002u);
    EXPECT_EQ(gSlotMicro[0]->GetCoolerMode(), 1);
    EXPECT_EQ(SetCoolerMode(2), 20066u);
    EXPECT_EQ(SetCoolerMode(-1), 20066u);
    EXPECT_EQ(SetCoolerMode(0), 20002u);
    EXPECT_EQ(gSlotMicro[0]->GetCoolerMode(), 0);
}

// The slot's own monitor thread, started by Initialize, judges the readings on the scaled clock
// while the application only polls.
TEST_F(ApiCoolingTest, MonitorThreadTakesTheStatusThroughEveryStage) {
    const OrvelTest::ScopedTimeScale scale{2000.0};
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    EXPECT_EQ(StatusesUntil(20036), (std::vector<unsigned int>{20037, 20035, 20036}));
    // An excursion of the head on its own, and back.
    Head().Thermal().SetTarget(-40.0);
    EXPECT_EQ(StatusesUntil(20040), (std::vector<unsigned int>{20036, 20040}));
    Head().Thermal().SetTarget(-60.0);
    EXPECT_EQ(StatusesUntil(20036), (std::vector<unsigned int>{20040, 20036}));
    ASSERT_EQ(CoolerOFFInSlot(0), 20002u);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20034u);
}

// While the slot acquires (a single scan of a quarter of an hour), the monitor judges nothing,
// whatever the sensor does; once it is done, the next pass judges again.
TEST_F(ApiCoolingTest, AcquiringSlotKeepsItsStatus) {
    TakeOverMonitorPasses();
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    ASSERT_EQ(SetAcquisitionMode(1), 20002u);
    ASSERT_EQ(SetExposureTime(900.0f), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    Settle(600);
    for (int pass = 0; pass < 30; ++pass) {
        MonitorTemperaturePass(0);
    }
    ASSERT_EQ(gSlotState[0].load(), TSlotState::acquiring) << "the scan is still exposing";
    EXPECT_EQ(gSlotMicro[0]->GetTemperatureStatusCode(), 20037);
    EXPECT_EQ(gSlotTemperatureState[0].TargetReached, 0);
    int status = 0;
    ASSERT_TRUE(OrvelTest::WaitUntil(
        [&status] { return GetStatus(&status) != 20002u || status != ORVEL_ACQUIRING; }));
    ASSERT_EQ(gSlotState[0].load(), TSlotState::initialised);
    MonitorTemperaturePass(0);
    EXPECT_EQ(gSlotMicro[0]->GetTemperatureStatusCode(), 20035);
}

// Rate control re-sends the set point on every 13th out-of-band check (interval 60 s); what
// another slot's monitor has counted or read plays no part and is left alone.
TEST_F(ApiCoolingTest, SetPointResendsCountTheSlotsOwnChecks) {
    mStructureKeys = {{"TempRateControlEnable", "1"}, {"TemperatureCheckInterval", "60"}};
    InitializeShippedCamera();
    ASSERT_TRUE(Settings().TemperatureRateControl.TempRateControlEnable);
    TakeOverMonitorPasses();
    const OrvelTest::ScopedTimeScale scale{1.0};  // the sensor stays far from the target
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-60), 20002u);
    // Kept by hand: another slot's counters, as a second camera's monitor would leave them.
    gSlotTemperatureState[1].OutOfBandCount = 12;
    gSlotTemperatureState[1].LastReading = -60.0f;
    gSlotTemperatureState[1].PreviousReading = -60.0f;
    std::vector<std::size_t> writes;
    for (int pass = 1; pass <= 26; ++pass) {
        Head().Bus().Log().Clear();
        MonitorTemperaturePass(0);
        writes.push_back(SetPointWrites());
    }
    std::vector<int> resends;
    for (std::size_t pass = 0; pass < writes.size(); ++pass) {
        if (writes[pass] > writes.front()) {
            resends.push_back(static_cast<int>(pass) + 1);
        }
    }
    EXPECT_EQ(resends, (std::vector<int>{13, 26}));
    EXPECT_EQ(gSlotTemperatureState[0].TargetReached, 0);
    EXPECT_EQ(gSlotTemperatureState[1].OutOfBandCount, 12u);
    EXPECT_FLOAT_EQ(gSlotTemperatureState[1].LastReading, -60.0f);
    EXPECT_FLOAT_EQ(gSlotTemperatureState[1].PreviousReading, -60.0f);
}

// With the cooler off the monitor checks the band only while the head is colder than the rate
// and shutdown values added up (the sensor is at ambient, about 20 degrees, here).
TEST_F(ApiCoolingTest, CoolerOffChecksOnlyBelowTheShutdownSum) {
    struct Case {
        int32_t shutdown;
        uint32_t outOfBandChecks;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {10, 0}, {30, 1}}) {
        mStructureKeys = {{"TempRateControlEnable", "1"},
                          {"TemperatureRate", "5"},
                          {"TemperatureShutdown", std::to_string(c.shutdown)}};
        InitializeShippedCamera();
        TakeOverMonitorPasses();
        const OrvelTest::ScopedTimeScale scale{1.0};
        MonitorTemperaturePass(0);
        EXPECT_EQ(gSlotTemperatureState[0].OutOfBandCount, c.outOfBandChecks) << c.shutdown;
    }
}

// The loop checks the head controller under the global SDK lock at every pass: a slot that lost
// its head controller ends its loop without the stop flag.
TEST_F(ApiCoolingTest, MonitorLoopEndsWhenTheSlotLosesItsHeadController) {
    TakeOverMonitorPasses();
    // Kept by hand: a slot whose head controller is gone while its loop runs (ShutDown stops the
    // loop first).
    {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        gSlotMicro[0].reset();
    }
    gTemperatureThreads[0].mStopFlag.store(0);
    std::promise<void> ended;
    std::future<void> done = ended.get_future();
    std::thread loop([&ended] {
        MonitorTemperature(0);
        ended.set_value();
    });
    const bool endedAlone = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!endedAlone) {
        gTemperatureThreads[0].mStopFlag.store(1);
        gTemperatureThreads[0].mWakeEvent.Set();
    }
    loop.join();
    gTemperatureThreads[0].mStopFlag.store(0);
    EXPECT_TRUE(endedAlone);
}

TEST_F(ApiCoolingTest, RestoreGivesUpWhenTheHeadReportsNoTarget) {
    ASSERT_EQ(gSlotMicro[0]->SetTemperature(-35), 20002u);
    int on = 0;
    ASSERT_EQ(IsCoolerOn(&on), 20002u);
    ASSERT_EQ(on, 1);
    float v[4] = {};
    ASSERT_NE(GetTemperatureStatus(&v[0], &v[1], &v[2], &v[3]), 20002u);
    RestoreCoolerState();
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 0);
    EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, 20);
}

// The USB Tirel head of usb-tirel-unregulated.ini, brought up by Initialize: a Tirel 285 front end
// and a "MONO" model, whose controller cannot regulate its temperature. The monitor compares each
// reading with the one of the previous pass; a Tirel head is stable from its second reading in
// the band.
class ApiUnregulatedCoolingTest : public ApiCoolingTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override {
        return OrvelTest::ShippedCamera("usb-tirel-unregulated.ini");
    }
    std::string DetectorIni() const override {
        return "[System]\nOperation=4\nHead=QU8C97_MONO\n[QU8C97_MONO]\nEMCCDRegisterSize=536\n";
    }
    void SetUp() override {
        ApiCoolingTest::SetUp();
        ASSERT_FALSE(gSlotMicro[0]->IsTemperatureRegulated());
        ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 7);
        TakeOverMonitorPasses();
    }

    // One pass after five seconds of camera time; the status the monitor left in slot 0.
    int32_t PassAfterFiveSeconds() {
        Settle(5);
        MonitorTemperaturePass(0);
        return gSlotMicro[0]->GetTemperatureStatusCode();
    }

    // Ten minutes of camera time at the fixture's pace.
    static void SettleFully() {
        const OrvelTest::ScopedTimeScale fast{20000.0};
        Settle(600);
    }

    // Between passes camera time runs 1000 times faster than real time, so a pass's own work
    // adds little to the five seconds.
    const OrvelTest::ScopedTimeScale mSlowerScale{1000.0};
};

// The status step compares with the previous pass's reading, kept before the band check replaced
// it (compared with itself every reading would lie in the band); and the criterion is slot 0's
// own while another slot is current.
TEST_F(ApiUnregulatedCoolingTest, StatusStepComparesTwoPassesOnItsOwnSlotsCriterion) {
    EXPECT_EQ(SetTemperature(-10), 20991u) << "the head takes no target";
    ASSERT_EQ(CoolerON(), 20002u);
    // Flat out, the sensor cools to the cooler's floor (-15 degrees).
    SettleFully();
    EXPECT_EQ(PassAfterFiveSeconds(), 20037) << "no previous reading yet";
    EXPECT_EQ(PassAfterFiveSeconds(), 20035) << "the first reading in the band";
    ASSERT_EQ(PassAfterFiveSeconds(), 20036);

    gCurrentSlot.store(1);
    Head().Thermal().SetTarget(20.0);  // the head warms on its own
    EXPECT_EQ(PassAfterFiveSeconds(), 20040) << "a sensor warming by degrees between passes";
    // Steady again, far from where it was: stable by its own slot's criterion only.
    SettleFully();
    EXPECT_EQ(PassAfterFiveSeconds(), 20040) << "compared with the reading before it settled";
    EXPECT_EQ(PassAfterFiveSeconds(), 20040) << "drift stays until two readings in the band";
    EXPECT_EQ(PassAfterFiveSeconds(), 20036);
    gCurrentSlot.store(0);
}

// The default PCI camera's driver posts a temperature event: the next reading re-applies the set
// point where the sensor is.
// default.ini's camera on a classic card in a cool room: not an EMCCD head, its temperatures and
// set points go through the head's mailbox.
class ApiPciCoolingTest : public OrvelTest::ApiShippedPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::OnClassicCard(ApiShippedPciTest::Camera());
        camera.temperature.path = OrvelSim::TemperaturePath::Mailbox;
        // A room below detector.ini's highest target (20 C): the current reading is one.
        camera.temperature.ambientCelsius = 10.0;
        return camera;
    }
};

TEST_F(ApiPciCoolingTest, PostedNotReachedEventReappliesTheSetPointOnce) {
    Micro& micro = InitializeWithNothingPending();
    ASSERT_FALSE(micro.IsEMCCDHead());
    ASSERT_EQ(CoolerON(), 20002u);
    ASSERT_EQ(SetTemperature(-50), 20002u);
    micro.StartEventThread();
    Card().PostDriverStatus(20037);
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    while (LastTemperatureNotification(0) != 20037 &&
           OrvelUtility::SdkClock::Microseconds() - start < 6'000'000'000) {
        OrvelUtility::SdkClock::Sleep(1);
    }
    ASSERT_EQ(LastTemperatureNotification(0), 20037);
    float reading = 0.0f;
    EXPECT_EQ(GetTemperatureF(&reading), 20038u);
    EXPECT_EQ(gSlotTemperature[0].miTargetTemperature, static_cast<int>(std::trunc(reading)));
    EXPECT_EQ(LastTemperatureNotification(0), 0);
    EXPECT_NE(GetTemperatureF(&reading), 20038u);
    EXPECT_TRUE(Log().HasParamsAndResult("SetTemperature")) << "the nested call has its frame";
}

// The SRN camera of pci-srn285.ini given a mailbox temperature, a path an EMCCD host cannot reach,
// so its status read fails (20081) after CoolerON as before it. What the failed read made of the
// missing registers (an ambient of -63.71 from a raw 0) must not reach the caller as the head's
// state.
class ApiTemperatureStatusFailureTest : public OrvelTest::ApiSRNCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ApiSRNCameraTest::Camera();
        camera.temperature.path = OrvelSim::TemperaturePath::Mailbox;
        return camera;
    }
};

TEST_F(ApiTemperatureStatusFailureTest, FailedReadLeavesTheOutputsAsTheyWere) {
    InitializeShippedCamera();
    ASSERT_EQ(CoolerON(), 20081u);
    float v[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    EXPECT_EQ(GetTemperatureStatus(&v[0], &v[1], &v[2], &v[3]), 20081u);
    EXPECT_EQ(v[0], 1.5f);
    EXPECT_EQ(v[1], 2.5f);
    EXPECT_EQ(v[2], 3.5f);
    EXPECT_EQ(v[3], 4.5f);
}

// A head whose reading answers with its stabilisation status gives its temperatures with it.
TEST_F(ApiCoolingTest, StatusAnsweredWithTheReadingsStabilisationStatusGivesTheReading) {
    ASSERT_EQ(CoolerON(), 20002u);
    Settle(600);
    float v[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    const unsigned int status = GetTemperatureStatus(&v[0], &v[1], &v[2], &v[3]);
    ASSERT_GE(status, 20034u);
    ASSERT_LE(status, 20040u);
    float reading = 0.0f;
    GetTemperatureF(&reading);
    EXPECT_NEAR(v[0], reading, 1.0f) << "the sensor's reading, not the caller's value";
}

// usb-emccd.ini's camera as a USB Quell head (product 15), brought up by Initialize.
class ApiFanTest : public OrvelTest::ApiShippedUsbTest {
protected:
    OrvelSim::CameraDescription UsbCamera() const override { return OrvelTest::MicroUsbCamera(15); }
    void SetUp() override {
        OrvelTest::ApiShippedUsbTest::SetUp();
        ASSERT_TRUE(InitializeShippedCamera().IsUSBQuell());
        Head().Bus().Log().Clear();
    }

    std::vector<I2CTransfer> FanWrites() {
        std::vector<I2CTransfer> writes;
        for (const I2CTransfer& transfer : Traffic()) {
            if (transfer.address == 0x4B || transfer.address == 0x4A) {
                writes.push_back(transfer);
            }
        }
        return writes;
    }
};

TEST_F(ApiFanTest, ThermostatBlocksPerMode) {
    const auto write = [](uint8_t address, std::vector<uint8_t> bytes) {
        return I2CTransfer{I2CTransfer::Direction::Write, address, std::move(bytes),
                           OrvelSim::I2CResult::Ack};
    };
    ApplyFanMode(0);
    EXPECT_EQ(FanWrites(), (std::vector<I2CTransfer>{
                               write(0x4B, {3, 0x25, 0x80}), write(0x4B, {5, 0x07, 0x80}),
                               write(0x4B, {2, 0x00, 0x80}), write(0x4A, {3, 0x25, 0x80}),
                               write(0x4A, {5, 0x07, 0x80}), write(0x4A, {2, 0x00, 0x80})}));
    Head().Bus().Log().Clear();
    ApplyFanMode(2);
    const std::vector<I2CTransfer> full = FanWrites();
    ASSERT_EQ(full.size(), 6u);
    EXPECT_EQ(full[1], write(0x4B, {5, 0x00, 0x00}));
    EXPECT_EQ(full[4], write(0x4A, {5, 0x00, 0x00}));
    Head().Bus().Log().Clear();
    ApplyFanMode(3);
    ApplyFanMode(-1);
    EXPECT_TRUE(FanWrites().empty());
}

}  // namespace
