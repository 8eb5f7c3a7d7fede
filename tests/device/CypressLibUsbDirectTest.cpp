// The libusb-0.1 back end over the fake libusb-0.1 and the simulated bus: the bus scan and the
// device records, opening and closing, and the handling of rescans, unplugging and odd buses.
#include "device/CypressLibUsbDirect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "UsbSimulation.h"
#include "device/UsbIds.h"
#include "sim/usb/UsbDeviceProfile.h"
#include "support/ResultCodes.h"

using OrvelSim::UsbDeviceProfile;
using OrvelTest::SimLibsPath;

namespace {

// The refusals tested here share this one code: a bad position, an unknown or closed handle, a
// missing library. A caller can't tell these causes apart by the result.
constexpr uint32_t kFailure = 20003;

class LibUsbDirectDevices : public OrvelTest::UsbBusTest {
protected:
    // Collects the handles in record order, so one comparison checks both which handles exist and
    // at which position each stands.
    std::vector<int32_t> Handles(CypressLibUsbDirect& backEnd) {
        std::vector<int32_t> handles;
        for (const TLibUsbDeviceRecord& record : backEnd.DeviceRecords()) {
            handles.push_back(record.Handle);
        }
        return handles;
    }
};

// Six devices go on the bus and three get records. Handles are numbered over the records, not over
// the bus, so a skipped device leaves no gap between 1001 and 1003.
TEST_F(LibUsbDirectDevices, ScanNumbersSupportedDevicesInBusOrderFrom1001) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    Bus().Attach(UsbDeviceProfile::Other(0x1234, 1));
    Bus().Attach(UsbDeviceProfile::Camera(0));
    Bus().Attach(UsbDeviceProfile::Camera(11));  // not a supported product id
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    Bus().Attach(UsbDeviceProfile::UnprogrammedFx2());
    CypressLibUsbDirect backEnd(SimLibsPath(), true);

    EXPECT_EQ(Handles(backEnd), (std::vector<int32_t>{1001, 1002, 1003}));
    uint32_t count = 0;
    EXPECT_EQ(backEnd.GetNumberUSBdevices(count), kSuccess);
    EXPECT_EQ(count, 3u);
    uint32_t productId = 0;
    EXPECT_EQ(backEnd.ProductIDIndexed(1, productId), kSuccess);
    EXPECT_EQ(productId, 0u);
    EXPECT_EQ(backEnd.ProductIDIndexed(2, productId), kSuccess);
    EXPECT_EQ(productId, 0x8613u);
    // Positions count from 0, so 3 is the first one past the three records. The preset 77 shows
    // that a refused position leaves the output as it was.
    productId = 77;
    EXPECT_EQ(backEnd.ProductIDIndexed(3, productId), kFailure);
    EXPECT_EQ(productId, 77u);
    int32_t handle = 0;
    // Position 1 is the second record, and its handle is 1001 + 1 = 1002.
    EXPECT_EQ(backEnd.OpenUSBDevice(1, handle), kSuccess);
    EXPECT_EQ(handle, 1002);
}

// The count does not add up over opens: two opens in a row give 2, and so does a single open of a
// closed slot further down. Each open starts again from a fresh scan, which leaves the slot at 1,
// and then adds its own.
TEST_F(LibUsbDirectDevices, OpenCountsStartAgainAtEveryScan) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    int32_t handle = 0;
    ASSERT_EQ(backEnd.OpenUSBDevice(0, handle), kSuccess);
    ASSERT_EQ(backEnd.OpenUSBDevice(0, handle), kSuccess);
    EXPECT_EQ(backEnd.OpenCount(0), 2);
    EXPECT_EQ(backEnd.CloseUSBDevice(handle), kSuccess);
    EXPECT_EQ(backEnd.OpenCount(0), 1);
    // The second close takes the last count, from 1 to 0, and only then is the slot closed and its
    // handle refused.
    EXPECT_EQ(backEnd.CloseUSBDevice(handle), kSuccess);
    uint32_t productId = 0;
    EXPECT_EQ(backEnd.ProductID(handle, productId), kFailure) << "the slot is closed";

    int32_t again = 0;
    ASSERT_EQ(backEnd.OpenUSBDevice(0, again), kSuccess);
    // The handle belongs to the slot, so closing and opening again gives the same number, and a
    // handle kept from before works once more.
    EXPECT_EQ(again, handle);
    EXPECT_EQ(backEnd.OpenCount(0), 2);
    EXPECT_EQ(backEnd.ProductID(handle, productId), kSuccess);
    EXPECT_EQ(productId, 12u);
}

// A handle names a slot, not a particular camera. After the rescan 1001 answers with product id 4
// where it was 1 before, while 1002 still means the same camera as it did.
TEST_F(LibUsbDirectDevices, NewDeviceTakesTheHandleOfOneThatLeft) {
    const auto first = Bus().Attach(UsbDeviceProfile::Camera(1));
    Bus().Attach(UsbDeviceProfile::Camera(2));
    Bus().Attach(UsbDeviceProfile::Camera(3));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    // The unplugging and the new arrival both come before the one rescan, so that single scan has
    // to free slot 1001 and fill it again.
    Bus().Detach(*first);
    Bus().Attach(UsbDeviceProfile::Camera(4));
    backEnd.Initialise();

    EXPECT_EQ(Handles(backEnd), (std::vector<int32_t>{1001, 1002, 1003}));
    uint32_t productId = 0;
    EXPECT_EQ(backEnd.ProductID(1001, productId), kSuccess);
    EXPECT_EQ(productId, 4u);
    EXPECT_EQ(backEnd.ProductID(1002, productId), kSuccess);
    EXPECT_EQ(productId, 2u);
}

// Positions and handles part ways here: the remaining camera moves from position 1 to position 0
// but keeps 1002. Code that works out a handle as 1001 plus the position would be wrong from now
// on.
TEST_F(LibUsbDirectDevices, RecordOfAnUnpluggedDeviceGoesAndTheOthersMoveUp) {
    const auto first = Bus().Attach(UsbDeviceProfile::Camera(1));
    Bus().Attach(UsbDeviceProfile::Camera(2));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    Bus().Detach(*first);
    backEnd.Initialise();
    EXPECT_EQ(Handles(backEnd), (std::vector<int32_t>{1002}));
    int32_t handle = 0;
    EXPECT_EQ(backEnd.OpenUSBDevice(0, handle), kSuccess);
    EXPECT_EQ(handle, 1002);
}

TEST_F(LibUsbDirectDevices, ReenumeratedDeviceKeepsItsHandleUnderItsNewNumber) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    // Kept from before the re-enumeration, as the rescan replaces the number in the record.
    const int32_t before = backEnd.GetPortNumber(0);
    Bus().Reenumerate(*camera);
    backEnd.Initialise();
    // One record, not two: the old device number must not stay behind as an entry of its own next
    // to the new one.
    ASSERT_EQ(Handles(backEnd), (std::vector<int32_t>{1001}));
    EXPECT_NE(backEnd.GetPortNumber(0), before);
    EXPECT_EQ(backEnd.GetPortNumber(0), Bus().Describe(*camera)->address);
}

// Device numbers repeat across busses: the records tell the devices apart by bus and number.
TEST_F(LibUsbDirectDevices, DevicesWithOneNumberOnTwoBussesGetTwoRecords) {
    Bus().Attach(UsbDeviceProfile::Camera(12), 1);
    Bus().Attach(UsbDeviceProfile::Camera(14), 2);
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    ASSERT_EQ(Handles(backEnd), (std::vector<int32_t>{1001, 1002}));
    // Both cameras are number 1 on their own bus, so this value alone does not identify a device.
    EXPECT_EQ(backEnd.GetPortNumber(0), 1);
    EXPECT_EQ(backEnd.GetPortNumber(1), 1);
    int32_t handle = 0;
    ASSERT_EQ(backEnd.OpenUSBDevice(1, handle), kSuccess);
    uint32_t productId = 0;
    ASSERT_EQ(backEnd.ProductID(handle, productId), kSuccess);
    // Product id 14 proves that the second record opened the device on bus 2. A match by number
    // alone could have ended at the first camera, with 12.
    EXPECT_EQ(productId, 14u);
}

TEST_F(LibUsbDirectDevices, MoreThan256DevicesFillTheSlotsAndNoMore) {
    // The 300 devices are spread over three busses because USB addresses are 7 bits wide, which
    // leaves room for at most 127 devices on one bus.
    for (uint8_t bus = 1; bus <= 3; ++bus) {
        for (int i = 0; i < 100; ++i) {
            Bus().Attach(UsbDeviceProfile::Camera(12), bus);
        }
    }
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    uint32_t count = 0;
    ASSERT_EQ(backEnd.GetNumberUSBdevices(count), kSuccess);
    // The count tells the devices found, 300, while the records stop at 256 slots. A loop up to
    // the count would therefore run past the last position that opens.
    EXPECT_EQ(count, 300u);
    ASSERT_EQ(backEnd.DeviceRecords().size(), 256u);
    int32_t handle = 0;
    EXPECT_EQ(backEnd.OpenUSBDevice(255, handle), kSuccess);
    // The last slot is position 255, so its handle is 1001 + 255 = 1256.
    EXPECT_EQ(handle, 1256);
    EXPECT_EQ(backEnd.OpenUSBDevice(256, handle), kFailure);
    EXPECT_EQ(backEnd.GetPortNumber(256), -1);
}

// A device that does not open has no record: positions are checked against the records.
TEST_F(LibUsbDirectDevices, PositionOfADeviceThatDidNotOpenIsRefused) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    const auto locked = Bus().Attach(UsbDeviceProfile::Camera(13));
    locked->FailOpen(EACCES);
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    uint32_t count = 0;
    ASSERT_EQ(backEnd.GetNumberUSBdevices(count), kSuccess);
    // The locked camera is still counted although it has no record, so of the two counted devices
    // only position 0 can be opened.
    EXPECT_EQ(count, 2u);
    int32_t handle = -5;
    EXPECT_EQ(backEnd.OpenUSBDevice(1, handle), kFailure);
    EXPECT_EQ(handle, -5);
    EXPECT_EQ(backEnd.OpenUSBDevice(0, handle), kSuccess);
}

TEST_F(LibUsbDirectDevices, WithoutSupportedDevicesNothingOpens) {
    Bus().Attach(UsbDeviceProfile::Other(0x1234, 5));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    // A scan that finds nothing to support is a success, and so is the count of 0 that follows.
    // Only the attempt to open a position fails.
    EXPECT_EQ(backEnd.Initialise(), kSuccess);
    uint32_t count = 9;
    EXPECT_EQ(backEnd.GetNumberUSBdevices(count), kSuccess);
    EXPECT_EQ(count, 0u);
    int32_t handle = 0;
    EXPECT_EQ(backEnd.OpenUSBDevice(0, handle), kFailure);
    EXPECT_EQ(backEnd.GetPortNumber(0), -1);
    EXPECT_EQ(backEnd.OpenUSBDevice(-1, handle), kFailure);
}

// The library keeps the busses it has found while it is loaded (as libusb-0.1 does), and the
// process-wide USB facade may hold it loaded since an earlier test: a library that never saw a bus
// is one of a process of its own.
TEST_F(LibUsbDirectDevices, WithoutAnyBusTheCountIsRefusedAndLeftAlone) {
    OrvelTest::ExpectInAProcessOfItsOwn([] {
        OrvelSim::UsbBusPort::Uninstall();
        CypressLibUsbDirect backEnd(SimLibsPath(), true);
        uint32_t count = 7;
        // No bus at all is a failure, unlike a bus without supported devices, which gives success
        // and a count of 0.
        EXPECT_EQ(backEnd.GetNumberUSBdevices(count), kFailure);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(backEnd.Initialise(), kSuccess);
    });
}

TEST_F(LibUsbDirectDevices, WithoutTheLibraryEveryDeviceOperationFails) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsbDirect backEnd(TPathString(OrvelTest::SimLibsVariant("cyuser-only").c_str()),
                                true);
    EXPECT_FALSE(backEnd.IsLoaded());
    // Initialise answers success even without the library, so its result does not show that the
    // back end can work; IsLoaded does.
    EXPECT_EQ(backEnd.Initialise(), kSuccess);
    uint32_t count = 0;
    EXPECT_EQ(backEnd.GetNumberUSBdevices(count), kFailure);
    int32_t handle = 0;
    EXPECT_EQ(backEnd.OpenUSBDevice(0, handle), kFailure);
    EXPECT_EQ(backEnd.CloseUSBDevice(1001), kFailure);
    EXPECT_EQ(backEnd.RefreshUSB(1001), kFailure);
    char version[16] = {};
    EXPECT_EQ(backEnd.GetDriverVersion(version), kSuccess);
    // Without a library the version is still answered with success, as all zeros.
    EXPECT_STREQ(version, "0.0.0.0");
}

TEST_F(LibUsbDirectDevices, RefreshReopensTheDeviceConfiguredAndClaimed) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    // An owner of 0 means that nobody has claimed the interface. A scan opens the device without
    // claiming it; the claim comes with the refresh.
    EXPECT_EQ(camera->InterfaceOwner(0), 0u) << "the scan claims nothing";
    EXPECT_EQ(backEnd.RefreshUSB(1001), kSuccess);
    EXPECT_EQ(camera->Configuration(), 1);
    EXPECT_NE(camera->InterfaceOwner(0), 0u);
    ASSERT_TRUE(backEnd.DeviceRecords().front().isOpen);
    EXPECT_EQ(backEnd.OpenCount(0), 1);

    // An open device is configured and claimed again by every later scan.
    backEnd.Initialise();
    EXPECT_NE(camera->InterfaceOwner(0), 0u);
    EXPECT_EQ(backEnd.RefreshUSB(4711), kFailure);
}

// There is no time limit in this test: a deadlock shows as a run that hangs in one of the joins.
// The two openers work on different positions while the third thread keeps rescanning under them.
TEST_F(LibUsbDirectDevices, ConcurrentOpensAndScansDoNotDeadlock) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    Bus().Attach(UsbDeviceProfile::Camera(13));
    CypressLibUsbDirect backEnd(SimLibsPath(), true);
    std::atomic<int> failures{0};
    auto opener = [&](int32_t position) {
        for (int i = 0; i < 40; ++i) {
            int32_t handle = 0;
            // Only failed opens are counted. The results of the calls that follow are ignored;
            // they are there to run against the scans of the other threads.
            if (backEnd.OpenUSBDevice(position, handle) != kSuccess) {
                ++failures;
                continue;
            }
            uint32_t productId = 0;
            backEnd.ProductID(handle, productId);
            backEnd.RefreshUSB(handle);
            backEnd.CloseUSBDevice(handle);
        }
    };
    std::thread first(opener, 0);
    std::thread second(opener, 1);
    std::thread scanner([&] {
        for (int i = 0; i < 40; ++i) {
            backEnd.Initialise();
            backEnd.GetPortNumber(1);
        }
    });
    first.join();
    second.join();
    scanner.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
