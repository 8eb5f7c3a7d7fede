#include "device/USBCameraEnumerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/TriggerBoardHolder.h"
#include "device/TriggerBoard.h"
#include "device/USBDeviceSource.h"
#include "support/FixedUSBDevices.h"

namespace {

constexpr uint16_t kVendor = 0x1234;

TUSBCameraEnumerator Over(std::vector<TAttachedUSBDevice> devices) {
    return TUSBCameraEnumerator(std::make_shared<OrvelTest::FixedUSBDevices>(std::move(devices)));
}

}  // namespace

TEST(USBCameraEnumerator, WithoutBackEndThereAreNoCameras) {
    const TUSBCameraEnumerator none(nullptr);
    EXPECT_EQ(none.GetNumberOfCameras(), 0u);
    for (const int32_t index : {0, 1, -1}) {
        EXPECT_EQ(none.GetPortNumber(index), -1);
    }
    // The process's own enumerator on this machine: no USB back end, no cameras.
    EXPECT_EQ(TUSBCameraEnumerator::GetInstance().GetNumberOfCameras(), 0u);
    EXPECT_EQ(TUSBCameraEnumerator::GetInstance().GetPortNumber(0), -1);
}

TEST(USBCameraEnumerator, PortNumberOfTheBackEndsDeviceBoundedByTheCameraCount) {
    const TUSBCameraEnumerator enumerator =
        Over({{kVendor, 5, 11}, {kVendor, 2, 12}, {kVendor, 0x8613, 13}});
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 2u);
    EXPECT_EQ(enumerator.GetPortNumber(0), 11);
    // The index is the back end's device number, the one the USB device opens for camera 1;
    // only the bound counts cameras.
    EXPECT_EQ(enumerator.GetPortNumber(1), 12);
    EXPECT_EQ(enumerator.GetPortNumber(2), -1);
    EXPECT_EQ(enumerator.GetPortNumber(-1), -1);
}

TEST(USBCameraEnumerator, CountsExactlyTheSupportedProductIds) {
    const std::vector<uint16_t> supported{0,  1,  4,  5,  6,  7,  8,  9,    12,     13,
                                          14, 15, 17, 18, 21, 22, 26, 0xF3, 0x1004, 0x8613};
    const std::vector<uint16_t> unsupported{2,  3,  10, 11,   16,     19,     20,    23,
                                            24, 25, 27, 0xF2, 0x1005, 0x8614, 0xFFFF};
    for (const uint16_t id : supported) {
        EXPECT_EQ(Over({{kVendor, id, 1}}).GetNumberOfCameras(), 1u) << "product id " << id;
    }
    for (const uint16_t id : unsupported) {
        EXPECT_EQ(Over({{kVendor, id, 1}}).GetNumberOfCameras(), 0u) << "product id " << id;
    }
}

TEST(USBCameraEnumerator, DeviceWhoseProductIdCannotBeReadIsNoCamera) {
    const TUSBCameraEnumerator enumerator = Over({{kVendor, std::nullopt, 4}, {kVendor, 0, 6}});
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 1u);
    EXPECT_EQ(enumerator.GetPortNumber(0), 4);
    EXPECT_EQ(enumerator.GetPortNumber(1), -1);
}

TEST(USBCameraEnumerator, EveryQuestionEnumeratesAfresh) {
    TUSBCameraEnumerator enumerator(nullptr);
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 0u);
    enumerator.SetDeviceSource(std::make_shared<OrvelTest::FixedUSBDevices>(
        std::vector<TAttachedUSBDevice>{{kVendor, 9, 3}}));
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 1u);
    EXPECT_EQ(enumerator.GetPortNumber(0), 3);
}

TEST(TriggerBoardHolder, KeepsTheManagerWhichHasNoBoardsHere) {
    TTriggerBoardHolder::GetInstance();
    const TTriggerBoard& manager = TTriggerBoard::GetInstance();
    EXPECT_EQ(&manager, &TTriggerBoard::GetInstance());
    EXPECT_EQ(manager.GetPortNumber(0), -1);
    EXPECT_EQ(manager.GetPortNumber(0xFFFFFFFFu), -1);
}
