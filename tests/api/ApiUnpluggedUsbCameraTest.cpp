// A USB camera whose cable comes out during a series and stays out: what a program meets from
// then on, each answer one the public header names for its call. The series ends with the head
// error as its status, a new start meets the device code of a device gone, and the camera's
// index leads to no camera when it is initialised again.
#include <gtest/gtest.h>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kHeadError = 20019;
constexpr uint32_t kDeviceNotOpen = 20003;
constexpr uint32_t kIndexLeadsToNoCamera = 20089;

using ApiUnpluggedUsbCameraTest = InitializedUsbCameraTest;

TEST_F(ApiUnpluggedUsbCameraTest, SeriesEndsWithTheHeadErrorAndTheCameraIsGone) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    ASSERT_EQ(SetReadMode(4), kSuccess);
    ASSERT_EQ(SetImage(1, 1, 1, 64, 1, 64), kSuccess);
    ASSERT_EQ(SetExposureTime(0.01f), kSuccess);
    // Run till abort: the series cannot end by itself before the cable is out.
    ASSERT_EQ(SetAcquisitionMode(5), kSuccess);
    ASSERT_EQ(StartAcquisition(), kSuccess);
    int status = 0;
    ASSERT_TRUE(
        WaitUntil([&] { return GetStatus(&status) == kSuccess && status == ORVEL_ACQUIRING; }));

    Camera().Unplug();

    EXPECT_EQ(WaitForAcquisitionEnd(), static_cast<int>(kHeadError));
    ASSERT_EQ(GetStatus(&status), kSuccess);
    EXPECT_EQ(status, ORVEL_IDLE) << "the end is told once";
    EXPECT_EQ(StartAcquisition(), kDeviceNotOpen);
    ASSERT_EQ(ShutDown(), kSuccess);
    EXPECT_EQ(Initialize(Directory().string().c_str()), kIndexLeadsToNoCamera);
}

}  // namespace
}  // namespace OrvelTest
