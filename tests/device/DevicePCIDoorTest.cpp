// The kernel-driver door over the stand-in library, the count of driver devices, and the camera
// enumeration's PCI count.
#include <gtest/gtest.h>

#include "PciSimulation.h"
#include "api/CameraSystems.h"
#include "device/PCIDeviceCounter.h"
#include "device/USBCameraEnumerator.h"
#include "platform/KernelDriverDoorAbi.h"
#include "support/FixedUSBDevices.h"

namespace {

namespace Abi = OrvelPlatform::KernelDriverAbi;
using OrvelPlatform::TDriverEventWait;
using OrvelPlatform::TDriverOpenStatus;
using OrvelPlatform::TKernelDriverDoor;
using OrvelTest::PciCardTest;

// With no library in the directory the door stays unbound, and its calls answer with ordinary
// failures. Open reports a missing file, which the counter takes as the end of the devices, so it
// counts 0.
TEST(KernelDriverDoor, WithoutTheStandInNoDeviceExists) {
    OrvelTest::TempDirectory empty;
    const TKernelDriverDoor door(empty.Path().c_str());
    EXPECT_FALSE(door.IsBound());
    EXPECT_EQ(door.Open(1).status, TDriverOpenStatus::FileNotFound);
    EXPECT_EQ(door.CreateEvent(), 0u);
    const uint32_t events[] = {1};
    EXPECT_EQ(door.WaitForAnyEvent(events, 0).outcome, TDriverEventWait::Outcome::Failed);
    EXPECT_EQ(PCIDeviceCounter(door).CountDevices(), 0u);

    // A null path, as from an unset environment variable, must behave like a directory without the
    // library.
    const TKernelDriverDoor unset(nullptr);
    EXPECT_EQ(unset.Open(1).status, TDriverOpenStatus::FileNotFound);
}

TEST(KernelDriverDoor, DeviceNamesFollowTheDriversPattern) {
    EXPECT_EQ(TKernelDriverDoor::DeviceName(1), "\\\\.\\KVCAM1");
    EXPECT_EQ(TKernelDriverDoor::DeviceName(8), "\\\\.\\KVCAM8");
}

TEST_F(PciCardTest, EventsAreSignalledWaitedForAndClosedThroughTheDoor) {
    Attach({0});
    const uint32_t first = Door().CreateEvent();
    const uint32_t second = Door().CreateEvent();
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    const uint32_t both[] = {first, second};

    EXPECT_EQ(Door().WaitForAnyEvent(both, 10).outcome, TDriverEventWait::Outcome::TimedOut);
    // The second event is signalled first, so index 0 in the result shows that position in the
    // array decides, not the order of signalling.
    EXPECT_TRUE(Door().SetEvent(second));
    EXPECT_TRUE(Door().SetEvent(first));
    // The endless wait cannot hang here, because both events are already signalled.
    const TDriverEventWait lowest = Door().WaitForAnyEvent(both, Abi::kInfiniteWait);
    EXPECT_EQ(lowest.outcome, TDriverEventWait::Outcome::Signalled);
    EXPECT_EQ(lowest.index, 0u) << "the lowest signalled index wins";
    EXPECT_TRUE(Door().ResetEvent(first));
    EXPECT_EQ(Door().WaitForAnyEvent(both, 0).index, 1u) << "manual reset: still signalled";

    Door().CloseEvent(first);
    Door().CloseEvent(second);
    // A closed event can no longer be signalled, and a wait that includes it fails at once instead
    // of timing out.
    EXPECT_FALSE(Door().SetEvent(first));
    EXPECT_EQ(Door().WaitForAnyEvent(both, 0).outcome, TDriverEventWait::Outcome::Failed);
}

TEST_F(PciCardTest, ADeviceOpensForOneOpenerAtATime) {
    Attach({0});
    const auto first = Door().Open(1);
    ASSERT_EQ(first.status, TDriverOpenStatus::Opened);
    const auto second = Door().Open(1);
    EXPECT_EQ(second.status, TDriverOpenStatus::Failed);
    // The error code matters to callers: access denied means the device exists but is in use,
    // which differs from FileNotFound.
    EXPECT_EQ(second.error, Abi::kAccessDenied);
    Door().Close(first.handle);
    const auto again = Door().Open(1);
    EXPECT_EQ(again.status, TDriverOpenStatus::Opened);
    Door().Close(again.handle);
}

struct CountCase {
    std::vector<int32_t> cards;
    std::vector<uint32_t> refusing;  // present devices that cannot be opened
    uint32_t expected;
};

class PciDeviceCount : public PciCardTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PciDeviceCount, CountsUpToTheFirstMissingDevice) {
    Attach(GetParam().cards);
    for (const uint32_t number : GetParam().refusing) {
        Driver().SetOpenError(number, Abi::kAccessDenied);
    }
    EXPECT_EQ(PCIDeviceCounter(Door()).CountDevices(), GetParam().expected);
    EXPECT_EQ(Driver().OpenHandles(), 0u) << "every device opened for counting is closed";
}

// Counting stops at the first gap: cards 0, 1 and 3 give 2, and card 1 alone gives 0. A device
// that refuses to open is still present, so the row with one refusal among three cards gives 3.
INSTANTIATE_TEST_SUITE_P(Cards, PciDeviceCount,
                         ::testing::Values(CountCase{{}, {}, 0}, CountCase{{0}, {}, 1},
                                           CountCase{{0, 1, 3}, {}, 2},
                                           CountCase{{0, 1, 2, 3, 4, 5, 6, 7}, {}, 8},
                                           CountCase{{0, 1, 2}, {2}, 3}, CountCase{{1}, {}, 0}));

// The open camera makes the counter's own attempt on that device fail with access denied. Taking
// that for a missing device would end the count at 0 instead of 2.
TEST_F(PciCardTest, ACardHeldOpenByACameraStillCounts) {
    Attach({0, 1});
    OpenDevice(0);
    EXPECT_EQ(PCIDeviceCounter(Door()).CountDevices(), 2u);
}

TEST_F(PciCardTest, CameraEnumerationCountsTheCardsBehindTheDoor) {
    // The door must be bound exactly when the variable is set. A library that fails to load
    // therefore fails the test here and does not slip through as a skip.
    ASSERT_EQ(TKernelDriverDoor::Instance().IsBound(), std::getenv("ORVEL_SIM_LIBS") != nullptr);
    if (!TKernelDriverDoor::Instance().IsBound()) {
        GTEST_SKIP() << "ORVEL_SIM_LIBS is not set for this run";
    }
    Attach({0, 1, 2});
    TUSBCameraEnumerator& usb = TUSBCameraEnumerator::GetInstance();
    // One listed device replaces the machine's real USB bus, so the total is the same everywhere:
    // 3 cards and 1 USB camera make 4.
    usb.SetDeviceSource(std::make_shared<OrvelTest::FixedUSBDevices>(
        std::vector<TAttachedUSBDevice>{OrvelTest::ListedDevice(0x1234, 5, 1)}));
    EnumerateCameraSystems();
    EXPECT_EQ(GetNumberOfPCISystems(), 3u);
    EXPECT_EQ(GetNumberOfUSBSystems(), 1u);
    EXPECT_EQ(GetNumberOfCameraSystems(), 4u);
    // The enumerator is one shared instance, so the default source is put back for the tests that
    // run later.
    usb.SetDeviceSource(CreateDefaultUSBDeviceSource());
}

}  // namespace
