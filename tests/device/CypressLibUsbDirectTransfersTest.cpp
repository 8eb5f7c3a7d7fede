// The libusb-0.1 back end's transfers and device requests over the fake libusb-0.1 and the
// simulated bus: endpoints and time-outs as they reach the bus, the mapping of Linux errors, and
// requests on slots without a handle or under a rescan.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "UsbSimulation.h"
#include "device/CypressLibUsbDirect.h"
#include "device/UsbIds.h"
#include "sim/usb/UsbDeviceProfile.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "util/Log.h"

using OrvelSim::SimulatedUsbDevice;
using OrvelSim::UsbControlSetup;
using OrvelSim::UsbDeviceProfile;
using OrvelSim::UsbTransferRecord;
using Kind = OrvelSim::UsbTransferRecord::Kind;
using OrvelTest::SimLibsPath;

namespace {

constexpr uint32_t kFailure = 20003;
constexpr uint32_t kIoFailure = 20093;
constexpr uint32_t kTimeOut = 20102;
// The handle of the one camera that SetUp attaches, the first that a scan gives out. Devices that
// a test attaches later follow as 1002 and 1003.
constexpr int32_t kHandle = 1001;

// Gives each test one camera on the simulated bus and a back end that has already scanned it, so
// tests can use kHandle at once without opening anything. What a test attaches afterwards gets a
// record only at the next scan, which the test has to start itself.
class LibUsbDirectTransfers : public OrvelTest::UsbBusTest {
protected:
    void SetUp() override {
        UsbBusTest::SetUp();
        // The camera goes on the bus before the back end is built, because building it runs the
        // first scan. The log is cleared last, so that tests see only their own transfers.
        mCamera = Bus().Attach(UsbDeviceProfile::Camera(12, 0x0050));
        mBackEnd = std::make_unique<CypressLibUsbDirect>(SimLibsPath(), true);
        Bus().ClearTransferLog();
    }
    void TearDown() override {
        // The back end goes first, while the bus and the base fixture are still there, so that the
        // base's tear-down check also covers the calls made while closing.
        mBackEnd.reset();
        UsbBusTest::TearDown();
    }

    SimulatedUsbDevice& Camera() { return *mCamera; }
    // Hands out the shared pointer itself, which a test needs to attach the same device again
    // after unplugging it.
    const std::shared_ptr<SimulatedUsbDevice>& CameraDevice() const { return mCamera; }
    CypressLibUsbDirect& BackEnd() { return *mBackEnd; }

    // Direction 1 and type 2 make up the first setup byte: 1 << 7 is 0x80 and 2 << 5 is 0x40,
    // together 0xC0, a vendor request towards the host. Value and index are arbitrary but
    // different, so that swapped fields would show.
    static VendorRequestSetup VendorIn(uint8_t request) {
        VendorRequestSetup setup;
        setup.direction = 1;
        setup.requestType = 2;
        setup.request = request;
        setup.value = 0x23;
        setup.index = 0x70;
        return setup;
    }

private:
    std::shared_ptr<SimulatedUsbDevice> mCamera;
    std::unique_ptr<CypressLibUsbDirect> mBackEnd;
};

// The limit lies between the two calls: 2000 bytes still get 2000 ms, and one byte more gets 20000
// ms.
TEST_F(LibUsbDirectTransfers, VendorRequestTimeOutGrowsAbove2000Bytes) {
    std::vector<uint8_t> data(2001);
    ASSERT_EQ(BackEnd().VendorRequest(kHandle, 2000, nullptr, data.data(), VendorIn(0xB2)),
              kSuccess);
    ASSERT_EQ(BackEnd().VendorRequest(kHandle, 2001, nullptr, data.data(), VendorIn(0xB2)),
              kSuccess);
    const auto controls = Transfers(Kind::control);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].timeoutMs, 2000u);
    EXPECT_EQ(controls[1].timeoutMs, 20000u);
    EXPECT_EQ(controls[0].setup.requestType, 0xC0);
    EXPECT_EQ(controls[0].setup.request, 0xB2);
    EXPECT_EQ(controls[0].setup.value, 0x23);
    EXPECT_EQ(controls[0].setup.index, 0x70);
}

TEST_F(LibUsbDirectTransfers, VendorRequestLongerThanAControlTransferIsRefused) {
    std::vector<uint8_t> data(70000);
    // The length field of a control transfer has 16 bits and ends at 65535; 65536 would wrap to 0.
    // The request has to be refused before it reaches the bus, which the empty log confirms.
    EXPECT_EQ(BackEnd().VendorRequest(kHandle, 65536, nullptr, data.data(), VendorIn(0xB2)),
              kFailure);
    EXPECT_TRUE(Bus().TransferLog().empty());
    EXPECT_EQ(BackEnd().VendorRequest(kHandle, 4, nullptr, nullptr, VendorIn(0xB2)), kFailure);
}

TEST_F(LibUsbDirectTransfers, FailedVendorRequestGives20003) {
    Camera().FailNextControls(EPIPE);
    uint8_t reply[6];
    EXPECT_EQ(BackEnd().VendorRequest(kHandle, 6, nullptr, reply, VendorIn(0xB7)), kFailure);
    // An unknown handle gives the same code as a request that failed on the device.
    EXPECT_EQ(BackEnd().VendorRequest(4711, 6, nullptr, reply, VendorIn(0xB7)), kFailure);
}

// A one-byte read of 0x81 reads the pipe twice and returns the second answer, so the 1 is dropped
// and the 8 comes back. The pipe 0x86 is read once, as a second read would throw away its only
// byte.
TEST_F(LibUsbDirectTransfers, OneByteReadKeepsTheSecondByteExceptOnTheExposurePipe) {
    Camera().QueueIn(0x81, {1});
    Camera().QueueIn(0x81, {8});
    Camera().QueueIn(0x86, {5});
    uint8_t status = 0;
    uint32_t transferred = 0;
    ASSERT_EQ(BackEnd().BulkTransferIn(kHandle, &status, 1, &transferred, 0x81), kSuccess);
    EXPECT_EQ(status, 8);
    // Counts the read that was kept, not the sum of both, which would be 2.
    EXPECT_EQ(transferred, 1u);
    ASSERT_EQ(BackEnd().BulkTransferIn(kHandle, &status, 1, &transferred, 0x86), kSuccess);
    EXPECT_EQ(status, 5);
    const auto reads = Transfers(Kind::interrupt);
    // Two reads of 0x81 and one of 0x86 make three, so the last entry is the one of 0x86.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[2].endpoint, 0x86);
}

TEST_F(LibUsbDirectTransfers, DataReadsUseTheDataPipeAndTheSlotTimeOut) {
    Camera().QueueIn(0x82, std::vector<uint8_t>(512, 0x5A));
    ASSERT_EQ(BackEnd().SetTimeOut(kHandle, 1234), kSuccess);
    std::vector<uint8_t> frame(4096);
    uint32_t transferred = 0;
    // The caller names 0x86, but a read of this length goes to 0x82 whatever endpoint is passed.
    // Only 512 of the 4096 bytes are there, and such a short read is a success with the true
    // length in transferred.
    ASSERT_EQ(BackEnd().BulkTransferIn(kHandle, frame.data(), 4096, &transferred, 0x86), kSuccess);
    EXPECT_EQ(transferred, 512u);
    const auto reads = Transfers(Kind::bulk);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].endpoint, 0x82);
    EXPECT_EQ(reads[0].length, 4096u);
    EXPECT_EQ(reads[0].timeoutMs, 1234u);
    EXPECT_EQ(BackEnd().SetTimeOut(4711, 10), kFailure);
}

// The caller passes no endpoint for a write: the back end picks 0x01 itself, and the block arrives
// as one piece.
TEST_F(LibUsbDirectTransfers, WritesGoToTheOutPipe) {
    const std::vector<uint8_t> block{1, 2, 3, 4};
    ASSERT_EQ(BackEnd().BulkTransferOut(kHandle, block.data(), 4), kSuccess);
    EXPECT_EQ(Camera().TakeWritten(0x01), std::vector<std::vector<uint8_t>>{block});
}

// One Linux error and the result expected for it, the same for reads and for writes.
struct ErrorCase {
    int errnoValue;
    uint32_t expected;
};

TEST_F(LibUsbDirectTransfers, LinuxErrorsMapToTheTransferCodes) {
    // Time-outs and EIO have codes of their own, and the two others fall back to the general
    // failure. EPIPE and EOVERFLOW stand for the errors without a special case.
    const ErrorCase cases[] = {
        {ETIMEDOUT, kTimeOut}, {EIO, kIoFailure}, {EPIPE, kFailure}, {EOVERFLOW, kFailure}};
    for (const ErrorCase& errorCase : cases) {
        Camera().FailNextTransfers(0x82, errorCase.errnoValue);
        std::vector<uint8_t> frame(512);
        // Starts at 99 to show that a failed read sets the length to 0 and does not leave an old
        // value behind.
        uint32_t transferred = 99;
        EXPECT_EQ(BackEnd().BulkTransferIn(kHandle, frame.data(), 512, &transferred, 0x82),
                  errorCase.expected)
            << errorCase.errnoValue;
        EXPECT_EQ(transferred, 0u);
        Camera().FailNextTransfers(0x01, errorCase.errnoValue);
        EXPECT_EQ(BackEnd().BulkTransferOut(kHandle, frame.data(), 512), errorCase.expected);
    }
}

TEST_F(LibUsbDirectTransfers, ReadWithoutDataTimesOut) {
    // Nothing is queued on 0x82, so only the slot's time-out can end the read. The scaled time
    // keeps that wait short.
    const OrvelTest::ScopedTimeScale fast(1000.0);
    std::vector<uint8_t> frame(512);
    uint32_t transferred = 0;
    EXPECT_EQ(BackEnd().BulkTransferIn(kHandle, frame.data(), 512, &transferred, 0x82), kTimeOut);
}

TEST_F(LibUsbDirectTransfers, UnpluggedDeviceGivesAnIoFailureThatTheLinkCheckSees) {
    Bus().Detach(Camera());
    std::vector<uint8_t> frame(512);
    uint32_t transferred = 0;
    // No scan has run since the unplugging, so the slot still has its handle and the request
    // reaches the bus. The I/O code sets this case apart from a closed slot, which gives 20003.
    EXPECT_EQ(BackEnd().BulkTransferIn(kHandle, frame.data(), 512, &transferred, 0x82), kIoFailure);
    EXPECT_EQ(BackEnd().BulkTransferOut(kHandle, frame.data(), 512), kIoFailure);

    // Plugged in again, the device is found by the next scan under its old Handle.
    Bus().Attach(CameraDevice());
    // The rescan is needed because the slot still holds a handle to the connection that ended. The
    // data is queued after plugging in, as that resets the endpoints.
    BackEnd().Initialise();
    Camera().QueueIn(0x82, {1, 2});
    EXPECT_EQ(BackEnd().BulkTransferIn(kHandle, frame.data(), 512, &transferred, 0x82), kSuccess);
    EXPECT_EQ(transferred, 2u);
}

TEST_F(LibUsbDirectTransfers, ClearHaltReleasesAStalledPipe) {
    Camera().Stall(0x82);
    std::vector<uint8_t> frame(512);
    // A caller that does not need the length may pass null for it. The stall comes back as the
    // general failure and lasts until the halt is cleared.
    EXPECT_EQ(BackEnd().BulkTransferIn(kHandle, frame.data(), 512, nullptr, 0x82), kFailure);
    EXPECT_EQ(BackEnd().ClearHalt(kHandle, 0x82), kSuccess);
    EXPECT_FALSE(Camera().IsHalted(0x82));
    EXPECT_EQ(BackEnd().ClearHalt(kHandle, 0x7F), kFailure) << "no such endpoint";
}

TEST_F(LibUsbDirectTransfers, ResetFX2WritesTheHoldByteToTheProcessorControlRegister) {
    std::vector<uint8_t> written;
    UsbControlSetup seen;
    // The handler runs during the request and copies the data, since the span is only a view of
    // it. Returning the full size reports that every byte was taken.
    Camera().SetControlHandler([&](const UsbControlSetup& setup, std::span<uint8_t> data) {
        seen = setup;
        written.assign(data.begin(), data.end());
        return static_cast<int>(data.size());
    });
    ASSERT_EQ(BackEnd().ResetFX2(kHandle, 1), kSuccess);
    EXPECT_EQ(seen.requestType, 0x40);
    EXPECT_EQ(seen.request, 0xA0);
    // On the FX2 the vendor request 0xA0 writes to the chip's memory, and 0xE600 is the address of
    // its CPU control register. A 1 there holds the processor in reset and a 0 lets it run.
    EXPECT_EQ(seen.value, 0xE600);
    EXPECT_EQ(written, std::vector<uint8_t>{1});
    EXPECT_EQ(Transfers(Kind::control).back().timeoutMs, 1000u);
}

TEST_F(LibUsbDirectTransfers, DeviceDetailsComeFromAFreshDescriptor) {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint16_t usbVersion = 0;
    ASSERT_EQ(BackEnd().GetDeviceDetails(kHandle, vendorId, productId, release, usbVersion),
              kSuccess);
    EXPECT_EQ(vendorId, OrvelUsb::kCameraVendorId);
    EXPECT_EQ(productId, 12);
    EXPECT_EQ(release, 0x0050);
    // USB versions are binary-coded decimal, so 0x0200 means 2.0.
    EXPECT_EQ(usbVersion, 0x0200);

    // A closed slot writes nothing and still answers success.
    BackEnd().CloseUSBDevice(kHandle);
    vendorId = 1;
    EXPECT_EQ(BackEnd().GetDeviceDetails(kHandle, vendorId, productId, release, usbVersion),
              kSuccess);
    EXPECT_EQ(vendorId, 1);
}

TEST_F(LibUsbDirectTransfers, PipesArePresentOnlyWithBulkInAndOut) {
    int32_t usable = 0;
    ASSERT_EQ(BackEnd().GetPipeInfo(kHandle, usable), kSuccess);
    EXPECT_EQ(usable, 1);
    uint32_t size = 0;
    ASSERT_EQ(BackEnd().GetMaxPacketSize(kHandle, size), kSuccess);
    EXPECT_EQ(size, 512u);

    UsbDeviceProfile inOnly = UsbDeviceProfile::Camera(13);
    // A single bulk IN endpoint with packets of 64 bytes and no OUT endpoint. The pipes then count
    // as not usable, yet the packet size is still reported, so neither answer can stand in for the
    // other.
    inOnly.endpoints = {{0x82, 2, 64, 0}};
    Bus().Attach(inOnly);
    Bus().Attach(UsbDeviceProfile::UnprogrammedFx2());
    BackEnd().Initialise();
    ASSERT_EQ(BackEnd().GetPipeInfo(1002, usable), kSuccess);
    // The call itself succeeds; the verdict is in the output value, and a caller has to look at
    // both.
    EXPECT_EQ(usable, 0);
    ASSERT_EQ(BackEnd().GetMaxPacketSize(1002, size), kSuccess);
    EXPECT_EQ(size, 64u);
    ASSERT_EQ(BackEnd().GetMaxPacketSize(1003, size), kSuccess);
    EXPECT_EQ(size, 0u);
}

TEST_F(LibUsbDirectTransfers, DriverVersionOfTheLinuxLibrary) {
    char version[16] = {};
    EXPECT_EQ(BackEnd().GetDriverVersion(version), kSuccess);
    EXPECT_STREQ(version, "0.1.12.0");
    int32_t tooOld = 5;
    EXPECT_EQ(BackEnd().IsDriverTooOld(tooOld), kSuccess);
    EXPECT_EQ(tooOld, 0);
    // These two answer success even for a handle that no device has, so their result says nothing
    // about the device.
    EXPECT_EQ(BackEnd().ResetUSB(4711), kSuccess);
    EXPECT_EQ(BackEnd().USBDeviceAbort(4711), kSuccess);
}

// The fixture's tear-down fails on any call that reached the library with a null or closed handle.
TEST_F(LibUsbDirectTransfers, RequestsOnAClosedSlotNeverReachTheLibrary) {
    // One close is enough here: the scan leaves the slot with a count of 1, and SetUp opens
    // nothing on top of it.
    ASSERT_EQ(BackEnd().CloseUSBDevice(kHandle), kSuccess);
    uint8_t data[4] = {};
    EXPECT_EQ(BackEnd().VendorRequest(kHandle, 4, nullptr, data, VendorIn(0xB8)), kFailure);
    EXPECT_EQ(BackEnd().BulkTransferOut(kHandle, data, 4), kFailure);
    EXPECT_EQ(BackEnd().BulkTransferIn(kHandle, data, 4, nullptr, 0x82), kFailure);
    EXPECT_EQ(BackEnd().ClearHalt(kHandle, 0x82), kFailure);
    EXPECT_EQ(BackEnd().ResetFX2(kHandle, 0), kFailure);
    EXPECT_EQ(BackEnd().ReConnectUSB(kHandle), kFailure);
    EXPECT_TRUE(Bus().TransferLog().empty());
}

// A bulk read of up to 512 bytes from 0x82 in a thread of its own, joined before its answer is
// read and at the latest when it goes.
class ReadInAThreadOfItsOwn {
public:
    // The thread writes into this object's members through the captured pointer, so the object
    // must stay where it is until the join. That is why copying is ruled out, and moving with it.
    explicit ReadInAThreadOfItsOwn(CypressLibUsbDirect& backEnd)
        : mThread([this, &backEnd] {
              mResult = backEnd.BulkTransferIn(kHandle, mFrame.data(), 512, &mTransferred, 0x82);
          }) {}
    // Destroying a std::thread that is still joinable ends the program. A test that leaves early
    // on a failed ASSERT gets here with the read still waiting, and then stays until that read
    // ends.
    ~ReadInAThreadOfItsOwn() { Join(); }
    ReadInAThreadOfItsOwn(const ReadInAThreadOfItsOwn&) = delete;
    ReadInAThreadOfItsOwn& operator=(const ReadInAThreadOfItsOwn&) = delete;

    uint32_t Result() {
        Join();
        return mResult;
    }
    uint32_t Transferred() {
        Join();
        return mTransferred;
    }

private:
    void Join() {
        // Only the first call waits and later ones pass straight through, so the getters work in
        // any order. The join also makes the values written by the thread visible here without a
        // lock.
        if (mThread.joinable()) {
            mThread.join();
        }
    }

    std::vector<uint8_t> mFrame = std::vector<uint8_t>(512);
    uint32_t mTransferred = 0;
    uint32_t mResult = 0;
    std::thread mThread;  // last: it starts once the others exist
};

TEST_F(LibUsbDirectTransfers, ScanWhileAReadWaitsLeavesTheReadItsHandle) {
    // A long time-out, so that the read cannot run out by itself before the scan and the data have
    // had their turn.
    ASSERT_EQ(BackEnd().SetTimeOut(kHandle, 60000), kSuccess);
    ReadInAThreadOfItsOwn read(BackEnd());
    // Without this wait the scan could run before the read has started, and the test would pass
    // without having tried the overlap.
    ASSERT_TRUE(Camera().WaitForWaitingReader(0x82, 10000));
    BackEnd().Initialise();
    Camera().QueueIn(0x82, {7, 7, 7});
    EXPECT_EQ(read.Result(), kSuccess);
    EXPECT_EQ(read.Transferred(), 3u);
}

// Plugging in again resets the endpoints while the host's read still waits on one of them: the
// read ends as one whose device left the bus, and nothing it waited on is freed under it.
TEST_F(LibUsbDirectTransfers, ReplugWhileAReadWaitsEndsTheReadAsUnplugged) {
    ASSERT_EQ(BackEnd().SetTimeOut(kHandle, 60000), kSuccess);
    ReadInAThreadOfItsOwn read(BackEnd());
    ASSERT_TRUE(Camera().WaitForWaitingReader(0x82, 10000));
    Camera().Connect(0xFEED);
    // These bytes come after the new connection and must not complete the old read, so its length
    // stays 0.
    Camera().QueueIn(0x82, {7, 7, 7});
    EXPECT_EQ(read.Result(), kIoFailure);
    EXPECT_EQ(read.Transferred(), 0u);
}

TEST_F(LibUsbDirectTransfers, TracesTheScanUnexpectedErrorsAndClearHalt) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's log.
    const auto file = std::filesystem::temp_directory_path() /
                      ("orvel_usbtrace_" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(file);
    OrvelLog::Initialise(OrvelLog::Severity::verbose, file, 1 << 20, 0);
    // The scan made by SetUp came before the log was started, so the trace needs a scan of its
    // own.
    BackEnd().Initialise();
    Camera().FailNextTransfers(0x82, EPIPE);
    std::vector<uint8_t> frame(512);
    BackEnd().BulkTransferIn(kHandle, frame.data(), 512, nullptr, 0x82);
    BackEnd().ClearHalt(kHandle, 0x82);
    // Shutting the log down before the file is read makes sure that all its text has been written.
    OrvelLog::Shutdown();
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    std::filesystem::remove(file);
    EXPECT_NE(text.str().find("[GetOrvelDevices@"), std::string::npos);
    EXPECT_NE(text.str().find("BusDir = [ 001 ]\n"), std::string::npos) << "one line per text";
    EXPECT_NE(text.str().find("Filename = [ 001 ]\n"), std::string::npos);
    EXPECT_NE(text.str().find("[BulkTransferIn@"), std::string::npos);
    // The library reports errors as negative errno values, and EPIPE is 32 on Linux.
    EXPECT_NE(text.str().find("Unexpected LibUSB error: -32"), std::string::npos);
    EXPECT_NE(text.str().find("Return code: 0"), std::string::npos);
}

}  // namespace
