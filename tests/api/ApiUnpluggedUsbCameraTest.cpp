// A USB camera whose cable comes out during a series and stays out: what a program meets from
// then on, each answer one the public header names for its call. The series ends with the head
// error as its status, the cooling reads meet the failed reads of the head's I2C bus, a new
// preparation or start meets a device code of a device gone, and the camera's index leads to no
// camera when it is initialised again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/ProcessFrame.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "head/Micro.h"
#include "support/QuietFork.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"
#include "util/CriticalSection.h"
#include "util/Event.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kHeadError = 20019;
// The USB library tells the transfers to a device that is gone as failed (20003) or as an input
// or output failure (20093), as its back end reports the missing device.
constexpr uint32_t kDeviceNotOpen = 20003;
constexpr uint32_t kInputOutputFailure = 20093;
constexpr uint32_t kIndexLeadsToNoCamera = 20089;
// A read of the head's I2C bus that the device could not make.
constexpr uint32_t kI2CReadFailed = 20080;

using ApiUnpluggedUsbCameraTest = InitializedUsbCameraTest;

TEST_F(ApiUnpluggedUsbCameraTest, SeriesEndsWithTheHeadErrorAndTheCameraIsGone) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(1, 1, 1, 64, 1, 64), kSuccess);
    ASSERT_EQ(SetExposureTime(0.01f), kSuccess);
    // Run till abort: the series cannot end by itself before the cable comes out, after its
    // fifth frame.
    ASSERT_EQ(SetAcquisitionMode(5), kSuccess);
    Head().Faults().usbUnplugAfterFrames = 5;
    ASSERT_EQ(StartAcquisition(), kSuccess);

    EXPECT_EQ(WaitForAcquisitionEnd(), static_cast<int>(kHeadError));
    int status = 0;
    ASSERT_EQ(GetStatus(&status), kSuccess);
    EXPECT_EQ(status, ORVEL_IDLE) << "the end is told once";
    // The cooling reads reach the head over its I2C bus, which the device no longer reads.
    int coolerOn = 0;
    EXPECT_EQ(IsCoolerOn(&coolerOn), kI2CReadFailed);
    float sensor = 0.0f;
    float target = 0.0f;
    float ambient = 0.0f;
    float coolerVolts = 0.0f;
    EXPECT_EQ(GetTemperatureStatus(&sensor, &target, &ambient, &coolerVolts), kI2CReadFailed);
    // A preparation tells the camera is gone, as a start does, also after a new setting.
    EXPECT_EQ(PrepareAcquisition(), kDeviceNotOpen);
    ASSERT_EQ(SetExposureTime(0.02f), kSuccess);
    EXPECT_EQ(PrepareAcquisition(), kDeviceNotOpen);
    EXPECT_THAT(StartAcquisition(),
                testing::AnyOf(testing::Eq(kDeviceNotOpen), testing::Eq(kInputOutputFailure)));
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(Initialize(Directory().string().c_str()), kIndexLeadsToNoCamera);
}

// Calls that act on the camera, each waiting for the global SDK lock while the cable comes out:
// the link is checked once the call holds the lock, right before it acts, so each answers that
// the camera is gone; none stores a set point or answers a write of a camera it never reached.
TEST_F(ApiUnpluggedUsbCameraTest, CallsThatWaitedForTheLockWhileTheCableCameOutAnswer20003) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    int coolerOn = 1;
    ASSERT_EQ(IsCoolerOn(&coolerOn), kSuccess);
    ASSERT_EQ(coolerOn, 0) << "the set point is only stored";
    constexpr unsigned char kTemperatureDevice = 0x4C;
    struct Call {
        const char* name;
        std::function<unsigned int()> make;
        unsigned int answer = 0;
    };
    std::vector<Call> calls{
        {"I2CWrite", [] { return I2CWrite(kTemperatureDevice, 0x2C, 0); }},
        {"I2CBurstWrite",
         [] {
             unsigned char data[2] = {0x2C, 0};
             return I2CBurstWrite(kTemperatureDevice, 2, data);
         }},
        {"SetTemperature", [] { return SetTemperature(-20); }},
    };
    OrvelUtility::TOrvelEvent commsLost(false, false);
    gSlotMicro[0]->GetDevice()->SetCommsLostEvent(commsLost.GetHandle());
    std::vector<std::thread> callers;
    {
        const OrvelUtility::TAutoOrvelCriticalSection held(&GetGlobalSDKLock());
        for (Call& call : calls) {
            callers.emplace_back([&call] { call.answer = call.make(); });
        }
        // Every caller past its first checks, waiting for the lock.
        ASSERT_TRUE(WaitUntilInRealTime([] { return OrvelOtherThreadsSleep() != 0; }));
        Camera().Unplug();
        ASSERT_TRUE(WaitUntil([&] { return commsLost.Wait(0); })) << "the link check saw it go";
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    gSlotMicro[0]->GetDevice()->SetCommsLostEvent(nullptr);
    for (const Call& call : calls) {
        EXPECT_EQ(call.answer, kDeviceNotOpen) << call.name;
    }
    EXPECT_NE(gSlotTemperature[0].miTargetTemperature, -20)
        << "the set point of a camera gone was stored";
}

}  // namespace
}  // namespace OrvelTest
