/*
 * Checks which attached USB devices are listed as cameras, using fixed device lists in place of
 * real hardware. Each list goes through a device source into an enumerator, which filters it by
 * product id and keeps, for each camera, its place in the unfiltered list and its port number.
 * Further tests cover an enumerator with no source, one whose source is set later, and the trigger
 * board manager when there are no boards.
 */
#include "device/USBCameraEnumerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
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

namespace {

// The port numbers and positions of the listed cameras, in list order.
std::vector<std::pair<uint32_t, int32_t>> PositionsAndPorts(
    const TUSBCameraEnumerator& enumerator) {
    std::vector<std::pair<uint32_t, int32_t>> listed;
    for (const TUSBCamera& camera : enumerator.ListCameras()) {
        // The position comes first in the pair: {1, 12} means position 1 on port 12.
        listed.emplace_back(camera.position, camera.portNumber);
    }
    return listed;
}

using Listed = std::vector<std::pair<uint32_t, int32_t>>;

}  // namespace

TEST(USBCameraEnumerator, WithoutBackEndThereAreNoCameras) {
    const TUSBCameraEnumerator none(nullptr);
    EXPECT_EQ(none.GetNumberOfCameras(), 0u);
    EXPECT_TRUE(none.ListCameras().empty());
    // The process's own enumerator on this machine: no USB back end, no cameras.
    EXPECT_EQ(TUSBCameraEnumerator::GetInstance().GetNumberOfCameras(), 0u);
    EXPECT_TRUE(TUSBCameraEnumerator::GetInstance().ListCameras().empty());
}

// Camera n of the list is USB system n, found at the back end's position of its device: a camera
// behind a device that is no camera sits at a position past its system index.
TEST(USBCameraEnumerator, EachCameraKeepsItsBackEndPositionBehindOtherDevices) {
    const TUSBCameraEnumerator enumerator = Over(
        {OrvelTest::ListedDevice(kVendor, 2, 11), OrvelTest::ListedDevice(kVendor, 5, 12),
         OrvelTest::ListedDevice(kVendor, 3, 13), OrvelTest::ListedDevice(kVendor, 0x8613, 14)});
    // Product ids 2 and 3 are not supported, so the devices at positions 0 and 2 drop out. The
    // cameras keep positions 1 and 3 and are not renumbered 0 and 1.
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 2u);
    EXPECT_EQ(PositionsAndPorts(enumerator), (Listed{{1, 12}, {3, 14}}));
}

TEST(USBCameraEnumerator, CountsExactlyTheSupportedProductIds) {
    const std::vector<uint16_t> supported{0,  1,  4,  5,  6,  7,  8,  9,    12,     13,
                                          14, 15, 17, 18, 21, 22, 26, 0xF3, 0x1004, 0x8613};
    // Many of these sit right beside a supported id, such as 0xF2 below 0xF3 or 0x1005 above
    // 0x1004, so a check by range instead of by exact value would fail here.
    const std::vector<uint16_t> unsupported{2,  3,  10, 11,   16,     19,     20,    23,
                                            24, 25, 27, 0xF2, 0x1005, 0x8614, 0xFFFF};
    for (const uint16_t id : supported) {
        // One enumerator per id, so that a failure names the id that caused it.
        EXPECT_EQ(Over({OrvelTest::ListedDevice(kVendor, id, 1)}).GetNumberOfCameras(), 1u)
            << "product id " << id;
    }
    for (const uint16_t id : unsupported) {
        EXPECT_EQ(Over({OrvelTest::ListedDevice(kVendor, id, 1)}).GetNumberOfCameras(), 0u)
            << "product id " << id;
    }
}

TEST(USBCameraEnumerator, DeviceWhoseProductIdCannotBeReadIsNoCamera) {
    // Id 0 is a supported one, so an unreadable id must not be treated as 0. The unreadable device
    // still takes up position 0, which puts the camera behind it at position 1.
    const TUSBCameraEnumerator enumerator = Over({OrvelTest::ListedDevice(kVendor, std::nullopt, 4),
                                                  OrvelTest::ListedDevice(kVendor, 0, 6)});
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 1u);
    EXPECT_EQ(PositionsAndPorts(enumerator), (Listed{{1, 6}}));
}

TEST(USBCameraEnumerator, EveryQuestionEnumeratesAfresh) {
    TUSBCameraEnumerator enumerator(nullptr);
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 0u);
    // The first count was 0. The same object must now answer 1 with no refresh call in between, so
    // an answer kept from the earlier question would fail.
    enumerator.SetDeviceSource(std::make_shared<OrvelTest::FixedUSBDevices>(
        std::vector<TAttachedUSBDevice>{OrvelTest::ListedDevice(kVendor, 9, 3)}));
    EXPECT_EQ(enumerator.GetNumberOfCameras(), 1u);
    EXPECT_EQ(PositionsAndPorts(enumerator), (Listed{{0, 3}}));
}

TEST(TriggerBoardHolder, KeepsTheManagerWhichHasNoBoardsHere) {
    TTriggerBoardHolder::GetInstance();
    const TTriggerBoard& manager = TTriggerBoard::GetInstance();
    // Both calls must return the same object, not an equal copy, so the addresses are compared.
    EXPECT_EQ(&manager, &TTriggerBoard::GetInstance());
    EXPECT_EQ(manager.GetPortNumber(0), -1);
    // The largest index must give the same -1 as index 0, with no wrap-around to some valid entry.
    EXPECT_EQ(manager.GetPortNumber(0xFFFFFFFFu), -1);
}
