// The libusb-1.0 back end over the fake libusb-1.0 and the simulated bus: scan, claims, records
// by port path, transfers, and the release of every list and descriptor the library hands out.
#include "device/CypressLibUsb10.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UsbSimulation.h"
#include "sim/usb/UsbDeviceProfile.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::UsbDeviceProfile;
using Kind = OrvelSim::UsbTransferRecord::Kind;
using OrvelTest::SimLibsPath;

namespace {

constexpr uint32_t kFailure = 20003;

class LibUsb10BackEnd : public OrvelTest::UsbBusTest {
protected:
    static std::vector<int32_t> Handles(const CypressLibUsb10& backEnd) {
        std::vector<int32_t> handles;
        for (const TLibUsb10DeviceRecord& record : backEnd.DeviceRecords()) {
            handles.push_back(record.Handle);
        }
        return handles;
    }
};

// What GetDeviceDetails answers for `handle`, each output 0 unless it wrote it.
struct DeviceDetails {
    uint32_t result = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint16_t usbVersion = 0;
};

DeviceDetails DetailsOf(CypressLibUsb10& backEnd, int32_t handle) {
    DeviceDetails details;
    details.result = backEnd.GetDeviceDetails(handle, details.vendorId, details.productId,
                                              details.release, details.usbVersion);
    return details;
}

TEST_F(LibUsb10BackEnd, ScanOpensAndClaimsEverySupportedDevice) {
    const auto first = Bus().Attach(UsbDeviceProfile::Camera(12));
    Bus().Attach(UsbDeviceProfile::Other(0x1234, 1));
    const auto second = Bus().Attach(UsbDeviceProfile::UnprogrammedFx2());
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    EXPECT_TRUE(backEnd.IsLoaded());
    EXPECT_EQ(Handles(backEnd), (std::vector<int32_t>{1001, 1002}));
    EXPECT_NE(first->InterfaceOwner(0), 0u);
    EXPECT_NE(second->InterfaceOwner(0), 0u);
    uint32_t count = 0;
    EXPECT_EQ(backEnd.GetNumberUSBdevices(count), kSuccess);
    EXPECT_EQ(count, 2u);
    uint32_t productId = 0;
    EXPECT_EQ(backEnd.ProductIDIndexed(1, productId), kSuccess);
    EXPECT_EQ(productId, 0x8613u);
    productId = 5;
    EXPECT_EQ(backEnd.ProductIDIndexed(2, productId), kSuccess);
    EXPECT_EQ(productId, 5u);
}

TEST_F(LibUsb10BackEnd, WithoutDevicesItIsNotLoaded) {
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    EXPECT_TRUE(backEnd.IsLibraryLoaded());
    EXPECT_FALSE(backEnd.IsLoaded());
    int32_t handle = 0;
    EXPECT_EQ(backEnd.OpenUSBDevice(0, handle), kFailure);
    EXPECT_EQ(backEnd.GetPortNumber(0), -1);
}

// Port numbers repeat on every hub and bus; the records tell devices apart by bus and path.
TEST_F(LibUsb10BackEnd, RecordsFollowTheirDevicesByBusAndPortPath) {
    const auto onBusOne = Bus().Attach(UsbDeviceProfile::Camera(12), 1, 3);
    Bus().Attach(UsbDeviceProfile::Camera(14), 2, 3);
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    ASSERT_EQ(Handles(backEnd), (std::vector<int32_t>{1001, 1002}));
    EXPECT_EQ(backEnd.GetPortNumber(0), 3);
    EXPECT_EQ(backEnd.GetPortNumber(1), 3);

    // The first camera leaves and a new one arrives on port 7: it takes the free Handle.
    Bus().Detach(*onBusOne);
    Bus().Attach(UsbDeviceProfile::Camera(15), 1, 7);
    backEnd.Initialise();
    ASSERT_EQ(Handles(backEnd), (std::vector<int32_t>{1001, 1002}));
    EXPECT_EQ(backEnd.GetPortNumber(0), 7);
    uint32_t productId = 0;
    ASSERT_EQ(backEnd.ProductID(1002, productId), kSuccess);
    EXPECT_EQ(productId, 14u);
}

TEST_F(LibUsb10BackEnd, OpenCloseAndRefreshKeepTheCounts) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    int32_t handle = 0;
    ASSERT_EQ(backEnd.OpenUSBDevice(0, handle), kSuccess);
    EXPECT_EQ(handle, 1001);
    EXPECT_EQ(backEnd.OpenCount(0), 2);
    EXPECT_EQ(backEnd.RefreshUSB(handle), kSuccess);
    EXPECT_EQ(backEnd.OpenCount(0), 1);
    EXPECT_EQ(camera->Configuration(), 1);
    EXPECT_NE(camera->InterfaceOwner(0), 0u);
    EXPECT_EQ(backEnd.CloseUSBDevice(handle), kSuccess);
    EXPECT_EQ(camera->InterfaceOwner(0), 0u) << "closing releases the interface";
    EXPECT_EQ(backEnd.CloseUSBDevice(4711), kFailure);
}

TEST_F(LibUsb10BackEnd, TransfersUseTheDocumentedPipesAndTimeOuts) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    Bus().ClearTransferLog();
    ASSERT_EQ(backEnd.SetTimeOut(1001, 750), kSuccess);
    camera->QueueIn(0x81, {1});
    camera->QueueIn(0x81, {8});
    camera->QueueIn(0x82, std::vector<uint8_t>(512, 3));
    uint8_t status = 0;
    ASSERT_EQ(backEnd.BulkTransferIn(1001, &status, 1, nullptr, 0x81), kSuccess);
    EXPECT_EQ(status, 8);
    std::vector<uint8_t> frame(1024);
    uint32_t transferred = 0;
    ASSERT_EQ(backEnd.BulkTransferIn(1001, frame.data(), 1024, &transferred, 0x86), kSuccess);
    EXPECT_EQ(transferred, 512u);
    const std::vector<uint8_t> block{9, 9};
    ASSERT_EQ(backEnd.BulkTransferOut(1001, block.data(), 2), kSuccess);
    std::vector<uint8_t> request(2001);
    VendorRequestSetup setup;
    setup.requestType = 2;
    setup.request = 0xB1;
    ASSERT_EQ(backEnd.VendorRequest(1001, 2001, nullptr, request.data(), setup), kSuccess);

    const auto interrupts = Transfers(Kind::interrupt);
    ASSERT_EQ(interrupts.size(), 2u);
    EXPECT_EQ(interrupts[1].timeoutMs, 750u);
    const auto bulk = Transfers(Kind::bulk);
    ASSERT_EQ(bulk.size(), 2u);
    EXPECT_EQ(bulk[0].endpoint, 0x82);
    EXPECT_EQ(bulk[0].timeoutMs, 0u) << "frame reads wait without limit";
    EXPECT_EQ(bulk[1].endpoint, 0x01);
    EXPECT_EQ(bulk[1].timeoutMs, 750u);
    EXPECT_EQ(Transfers(Kind::control).back().timeoutMs, 20000u);
    EXPECT_EQ(Transfers(Kind::control).back().setup.requestType, 0x40);
}

TEST_F(LibUsb10BackEnd, FailuresGiveTheErrorCode) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    camera->FailNextTransfers(0x82, EIO);
    std::vector<uint8_t> frame(512);
    uint32_t transferred = 5;
    EXPECT_EQ(backEnd.BulkTransferIn(1001, frame.data(), 512, &transferred, 0x82), kFailure);
    EXPECT_EQ(transferred, 0u);
    std::vector<uint8_t> request(65536);
    EXPECT_EQ(backEnd.VendorRequest(1001, 65536, nullptr, request.data(), VendorRequestSetup{}),
              kFailure);
    Bus().Detach(*camera);
    EXPECT_EQ(backEnd.BulkTransferOut(1001, frame.data(), 512), kFailure);
    EXPECT_EQ(backEnd.ResetFX2(1001, 1), kFailure);
}

TEST_F(LibUsb10BackEnd, DescriptorsPipesAndDetails) {
    UsbDeviceProfile bulkInOnly = UsbDeviceProfile::Camera(13);
    bulkInOnly.endpoints = {{0x81, 3, 64, 1}, {0x82, 2, 256, 0}};
    Bus().Attach(UsbDeviceProfile::Camera(12, 0x0060));
    Bus().Attach(bulkInOnly);
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    int32_t usable = 0;
    ASSERT_EQ(backEnd.GetPipeInfo(1001, usable), kSuccess);
    EXPECT_EQ(usable, 1);
    ASSERT_EQ(backEnd.GetPipeInfo(1002, usable), kSuccess);
    EXPECT_EQ(usable, 0);
    uint32_t size = 0;
    ASSERT_EQ(backEnd.GetMaxPacketSize(1002, size), kSuccess);
    EXPECT_EQ(size, 64u);
    const DeviceDetails details = DetailsOf(backEnd, 1001);
    ASSERT_EQ(details.result, kSuccess);
    EXPECT_EQ(details.productId, 12);
    EXPECT_EQ(details.release, 0x0060);
    EXPECT_EQ(details.usbVersion, 0x0200);
    EXPECT_EQ(backEnd.ReConnectUSB(1001), kSuccess);
    char version[16] = {};
    EXPECT_EQ(backEnd.GetDriverVersion(version), kSuccess);
    EXPECT_STREQ(version, "1.0.26.0");
}

// Every device list and configuration descriptor the library handed out is given back.
TEST_F(LibUsb10BackEnd, ListsAndDescriptorsAreFreed) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    {
        CypressLibUsb10 backEnd(SimLibsPath(), true);
        int32_t handle = 0;
        backEnd.OpenUSBDevice(0, handle);
        int32_t usable = 0;
        backEnd.GetPipeInfo(handle, usable);
        uint32_t size = 0;
        backEnd.GetMaxPacketSize(handle, size);
        uint32_t productId = 0;
        backEnd.ProductIDIndexed(0, productId);
        backEnd.RefreshUSB(handle);
    }
    EXPECT_GT(FakeLibraryMonitor::CallCount("libusb_get_device_list"), 0u);
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_get_device_list"),
              FakeLibraryMonitor::CallCount("libusb_free_device_list"));
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_get_active_config_descriptor"),
              FakeLibraryMonitor::CallCount("libusb_free_config_descriptor"));
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_open"),
              FakeLibraryMonitor::CallCount("libusb_close"));
}

TEST_F(LibUsb10BackEnd, ScanWhileAFrameReadWaitsLeavesTheReadItsHandle) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    std::vector<uint8_t> frame(512);
    uint32_t transferred = 0;
    uint32_t result = 0;
    std::thread reader(
        [&] { result = backEnd.BulkTransferIn(1001, frame.data(), 512, &transferred, 0x82); });
    ASSERT_TRUE(camera->WaitForWaitingReader(0x82, 10000));
    backEnd.Initialise();
    camera->QueueIn(0x82, {4, 4});
    reader.join();
    EXPECT_EQ(result, kSuccess);
    EXPECT_EQ(transferred, 2u);
}

// A frame read waits without a time-out of its own, so a stop has to end it. A library that can
// cancel a transfer has it cancelled, with the interface kept claimed throughout; one without the
// asynchronous transfers has it ended by a release of the interface, which the host's driver
// (and the simulated device) takes for the end of the handle's transfers. Either way the read
// fails and the next one runs as before, and every transfer the library handed out is freed.
TEST_F(LibUsb10BackEnd, EndingTheReadsInFlightCancelsAFrameReadWhereTheLibraryCan) {
    struct Library {
        const char* name;
        std::string directory;
        bool cancels;
    };
    const Library libraries[] = {
        {"full", OrvelTest::SimLibsDirectory(), true},
        {"without asynchronous transfers", OrvelTest::SimLibsVariant("libusb10-partial"), false}};
    for (const Library& library : libraries) {
        SCOPED_TRACE(library.name);
        const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
        {
            CypressLibUsb10 backEnd(TPathString(library.directory.c_str()), true);
            const auto records = backEnd.DeviceRecords();
            ASSERT_EQ(records.size(), 1u);
            const int32_t handle = records.front().Handle;
            const uint64_t releases = FakeLibraryMonitor::CallCount("libusb_release_interface");
            const uint64_t cancels = FakeLibraryMonitor::CallCount("libusb_cancel_transfer");
            std::vector<uint8_t> frame(512);
            uint32_t transferred = 7;
            uint32_t result = 0;
            std::thread reader([&] {
                result = backEnd.BulkTransferIn(handle, frame.data(), 512, &transferred, 0x82);
            });
            ASSERT_TRUE(camera->WaitForWaitingReader(0x82, 10000));
            EXPECT_EQ(backEnd.EndTransfersInFlight(handle), kSuccess);
            reader.join();
            EXPECT_EQ(result, kFailure);
            EXPECT_EQ(transferred, 0u);
            EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_cancel_transfer") > cancels,
                      library.cancels);
            EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_release_interface") > releases,
                      !library.cancels);
            EXPECT_NE(camera->InterfaceOwner(0), 0u);

            camera->QueueIn(0x82, {4, 4});
            ASSERT_EQ(backEnd.BulkTransferIn(handle, frame.data(), 512, &transferred, 0x82),
                      kSuccess);
            EXPECT_EQ(transferred, 2u);
        }
        Bus().Detach(*camera);
    }
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_alloc_transfer"),
              FakeLibraryMonitor::CallCount("libusb_free_transfer"));
}

// The link check takes a device whose details cannot be read for one that left the bus. The
// library keeps the descriptor it read at enumeration and answers it also for a device that is
// gone: the details are asked of the device, which a gone one cannot answer.
TEST_F(LibUsb10BackEnd, DetailsOfADeviceThatLeftTheBusAreNotRead) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12, 0x0060));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    const DeviceDetails attached = DetailsOf(backEnd, 1001);
    ASSERT_EQ(attached.result, kSuccess);
    EXPECT_EQ(attached.productId, 12);
    EXPECT_EQ(attached.release, 0x0060);

    Bus().Detach(*camera);
    const DeviceDetails gone = DetailsOf(backEnd, 1001);
    EXPECT_EQ(gone.result, kSuccess);
    EXPECT_EQ(gone.vendorId, 0) << "the details of a device gone were answered";
    EXPECT_EQ(gone.productId, 0);
    EXPECT_EQ(gone.release, 0);
}

// A signal handled on the reading thread makes a round of the library's event handling answer
// LIBUSB_ERROR_INTERRUPTED. The read goes on, as libusb's own synchronous calls go on, and takes
// the data that comes after it.
TEST_F(LibUsb10BackEnd, AnInterruptedEventRoundLeavesTheFrameReadWaiting) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    FakeLibraryMonitor::SetFailing("libusb_handle_events_completed", LIBUSB_ERROR_INTERRUPTED, 1);
    std::vector<uint8_t> frame(512);
    uint32_t transferred = 0;
    uint32_t result = 0;
    std::thread reader(
        [&] { result = backEnd.BulkTransferIn(1001, frame.data(), 512, &transferred, 0x82); });
    // The interrupted round, then the one that waits (or, were the read given up, completes it).
    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime(
        [] { return FakeLibraryMonitor::CallCount("libusb_handle_events_completed") >= 2; }));
    camera->QueueIn(0x82, {4, 4});
    reader.join();
    EXPECT_EQ(result, kSuccess);
    EXPECT_EQ(transferred, 2u);
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_cancel_transfer"), 0u);
}

// A frame read of two bytes of camera 1001 on a thread of its own, made while every round of the
// library's event handling fails with `error` and the camera's clock stands still (which holds a
// pause of the read for as long).
class ReadWhileEveryRoundFails {
public:
    ReadWhileEveryRoundFails(CypressLibUsb10& backEnd, int error) {
        FakeLibraryMonitor::SetFailing("libusb_handle_events_completed", error,
                                       FakeLibraryMonitor::kEveryCall);
        mStandStill.emplace();
        mStandStill->HoldAt(OrvelUtility::SdkClock::Microseconds());
        mReader = std::thread([&] {
            mResult = backEnd.BulkTransferIn(1001, mFrame.data(), 512, &mTransferred, 0x82);
        });
    }
    ~ReadWhileEveryRoundFails() { End(); }
    ReadWhileEveryRoundFails(const ReadWhileEveryRoundFails&) = delete;
    ReadWhileEveryRoundFails& operator=(const ReadWhileEveryRoundFails&) = delete;

    static uint32_t Rounds() {
        return FakeLibraryMonitor::CallCount("libusb_handle_events_completed");
    }
    // The library handles events again and the clock runs: the read ends.
    void End() {
        FakeLibraryMonitor::SetFailing("libusb_handle_events_completed", 0, 0);
        mStandStill.reset();
        if (mReader.joinable()) {
            mReader.join();
        }
    }
    uint32_t Result() const { return mResult; }
    uint32_t Transferred() const { return mTransferred; }

private:
    std::optional<OrvelUtility::SdkClockLimit> mStandStill;
    std::vector<uint8_t> mFrame = std::vector<uint8_t>(512);
    uint32_t mTransferred = 0;
    uint32_t mResult = 0;
    std::thread mReader;
};

// The reading thread's signals, one after the other without end: each interrupted round is
// retried at once, never after a pause, so with the clock standing still the read goes on asking.
// It takes the data that comes once the signals stop.
TEST_F(LibUsb10BackEnd, SignalsInARowNeverPauseTheFrameRead) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    ReadWhileEveryRoundFails read(backEnd, LIBUSB_ERROR_INTERRUPTED);
    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime([] {
        return ReadWhileEveryRoundFails::Rounds() >= 10;
    })) << "an interrupted round paused the read";
    camera->QueueIn(0x82, {4, 4});
    read.End();
    EXPECT_EQ(read.Result(), kSuccess);
    EXPECT_EQ(read.Transferred(), 2u);
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_cancel_transfer"), 0u);
}

// Event handling that fails on every round, the library's own trouble: the read's transfer is
// cancelled, and the library asked again at once only after the first failure and then after a
// pause, so with the clock standing still the read makes two rounds and waits. It ends, its
// transfer cancelled, once the library handles events again.
TEST_F(LibUsb10BackEnd, EventHandlingThatFailsEveryRoundIsNotAskedWithoutAPause) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressLibUsb10 backEnd(SimLibsPath(), true);
    ReadWhileEveryRoundFails read(backEnd, LIBUSB_ERROR_OTHER);
    EXPECT_TRUE(
        OrvelTest::WaitUntilInRealTime([] { return ReadWhileEveryRoundFails::Rounds() >= 2; }));
    OrvelUtility::SdkClock::SleepRealTime(20);
    EXPECT_EQ(ReadWhileEveryRoundFails::Rounds(), 2u)
        << "the failing library was asked over and over";
    EXPECT_GE(FakeLibraryMonitor::CallCount("libusb_cancel_transfer"), 1u);
    read.End();
    EXPECT_NE(read.Result(), kSuccess) << "the cancelled transfer passed for a read";
    EXPECT_EQ(read.Transferred(), 0u);
}

}  // namespace
