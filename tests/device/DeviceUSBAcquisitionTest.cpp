// The USB camera device's acquisition start and abort over the simulated camera: the requests
// they send, the failures they report, the acquisition state, the link operations' results and
// the camera status requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "UsbAcquisitionSimulation.h"
#include "device/SharedWord.h"
#include "device/UsbIds.h"

using OrvelTest::AcquisitionSetup;
using OrvelTest::SeenRequest;

namespace {

// Runs DeviceUSB's start, abort, link and status calls against a simulated camera and checks them
// from several sides: the result, the vendor requests seen by the camera, the calls recorded by
// the controller and the shared state words. A typical test opens a quiet camera, prepares an
// acquisition, clears the recorded traffic, makes one call and compares the requests that
// followed. Clearing last matters, because opening and preparing may send requests too. State()
// gives 1 when idle, 3 while acquiring and 4 when the spool is full.
constexpr uint16_t kFrontEnd = OrvelUsb::kFrontEndDevice;
// The first start of a run with metadata sends this write twice, ahead of the start command.
const SeenRequest kMetadataCounterWrite{0xB1, 0, kFrontEnd, 2, false, 2};
const SeenRequest kStartCommand{0xC6, 0xB3, 0, 0, false, 0};

class UsbAcquisitionControl : public OrvelTest::UsbAcquisitionTest {
protected:
    // The camera opened without its threads: start and abort alone.
    DeviceUSB& OpenQuietCamera(int32_t productId = 12) {
        // Closing first lets one test call this repeatedly with different products. Each call
        // replaces the camera, so the tests go on with the newly returned reference.
        CloseDevice();
        AttachProgrammedCamera(productId);
        ForgetCameraRecords();
        DeviceUSB& device = OpenPlainDevice();
        device.OpenDeviceStep2(1);
        return device;
    }

    // The requests since the last ClearTraffic with one of `codes`.
    std::vector<SeenRequest> RequestsOf(std::initializer_list<uint8_t> codes) {
        // Keeps the requests in the order they were sent, so a comparison with an expected vector
        // checks the sequence as well as the content.
        std::vector<SeenRequest> selected;
        for (const SeenRequest& seen : VendorRequests()) {
            if (std::find(codes.begin(), codes.end(), seen.request) != codes.end()) {
                selected.push_back(seen);
            }
        }
        return selected;
    }
};

TEST_F(UsbAcquisitionControl, MetadataCounterIsResetOnlyAtTheFirstStartOfARun) {
    DeviceUSB& device = OpenQuietCamera();
    Prepare({.mode = 5, .metadata = true});
    ClearTraffic();
    ASSERT_EQ(device.StartAcquisition(), kSuccess);
    EXPECT_EQ(
        RequestsOf({0xB1, 0xC6}),
        (std::vector<SeenRequest>{kMetadataCounterWrite, kMetadataCounterWrite, kStartCommand}));
    // The register is left at 1 once both counter writes have been made.
    EXPECT_EQ(Head().Controller().RegisterByte(OrvelUsb::kFrontEndMetadata), 1);

    // There is no abort in between, so this start continues the same run and must send the start
    // command alone.
    ClearTraffic();
    ASSERT_EQ(device.StartAcquisition(), kSuccess);
    EXPECT_EQ(RequestsOf({0xB1, 0xC6}), std::vector<SeenRequest>{kStartCommand})
        << "a second start of the run keeps the counter";

    ASSERT_EQ(device.AbortAcquisition(), kSuccess);
    // Cleared after the abort, so that the count of three covers only the new start: two counter
    // writes and the start command.
    ClearTraffic();
    ASSERT_EQ(device.StartAcquisition(), kSuccess);
    EXPECT_EQ(RequestsOf({0xB1, 0xC6}).size(), 3u) << "an abort ends the run";
    device.AbortAcquisition();
}

// One set of unusable values. The pixel count is given to the controller, the other two numbers to
// the device, and the name only labels a failed check.
struct RefusedCase {
    const char* name;
    uint32_t framePixels;
    uint32_t bytesPerPixel;
    uint32_t bufferImages;
};

// Frames the ring buffer cannot hold, or frames without pixels, are refused before the camera
// is started.
TEST_F(UsbAcquisitionControl, StartRefusesFramesTheRingBufferCannotHold) {
    DeviceUSB& device = OpenQuietCamera();
    Prepare({.images = 4, .bufferImages = 4});
    // The number of two-byte images that fit into a ring of 48 MiB, rounded down by the integer
    // division. A frame of 1048576 pixels, for example, would give 24, so 25 slots must be
    // refused.
    const uint32_t ringImages16 = 48 * 1048576 / (2 * EvenPixels());
    // Each row spoils one value and keeps the others usable, so a refusal can be traced to that
    // value.
    const RefusedCase cases[] = {
        {"too many image slots", FramePixels(), 2, ringImages16 + 1},
        {"no image slots", FramePixels(), 2, 0},
        {"no pixels", 0, 2, 4},
        {"three-byte pixels", FramePixels(), 3, 4},
    };
    for (const RefusedCase& refused : cases) {
        // All three values are set in each round, since the controller and the device keep those
        // of the round before.
        Controller().framePixels = refused.framePixels;
        device.SetBytesPerPixel(refused.bytesPerPixel);
        device.SetAcquisitionParameters({1, 4, 3, 0, refused.bufferImages, 0, 1, 0});
        ClearTraffic();
        EXPECT_EQ(device.StartAcquisition(), DeviceUSB::kAcquisitionBufferUnusable) << refused.name;
        // A refusal must come before the start command is sent and must leave the state idle.
        EXPECT_TRUE(RequestsOf({0xC6}).empty()) << refused.name;
        EXPECT_EQ(State(), 1) << refused.name;
    }
    // Restores usable pixels so that only the slot count is tested. The limit is inclusive:
    // exactly ringImages16 slots are accepted and one more is not.
    Controller().framePixels = FramePixels();
    device.SetBytesPerPixel(2);
    device.SetAcquisitionParameters({1, 4, 3, 0, ringImages16, 0, 1, 0});
    EXPECT_EQ(device.StartAcquisition(), kSuccess) << "a ring that holds every slot exactly";
    device.AbortAcquisition();
}

TEST_F(UsbAcquisitionControl, StartReportsACameraThatDoesNotAnswer) {
    DeviceUSB& device = OpenQuietCamera();
    Prepare({});
    Head().Faults().usbTimeout = true;
    EXPECT_NE(device.StartAcquisition(), kSuccess);
    // A failed start must not leave the shared acquiring word set, or the device would look busy.
    // The next start then succeeds without an abort in between.
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 0u);
    Head().Faults().usbTimeout = false;
    EXPECT_EQ(device.StartAcquisition(), kSuccess);
    EXPECT_EQ(State(), 3);
    device.AbortAcquisition();
}

TEST_F(UsbAcquisitionControl, AbortOfAnIdleDeviceStillStopsTheHeadAndClosesTheShutter) {
    DeviceUSB& device = OpenQuietCamera();
    ClearTraffic();
    EXPECT_EQ(device.AbortAcquisition(), kSuccess);
    // The abort runs its whole sequence even though nothing was started: one request for
    // acquisition state 5, one to close the shutter and one 0xB4 request.
    EXPECT_EQ(Controller().acquisitionStateRequests, std::vector<uint32_t>{5});
    EXPECT_EQ(Controller().shutterRequests, std::vector<bool>{false});
    EXPECT_EQ(RequestsOf({0xB4}).size(), 1u) << "the head interface is set up again";
    EXPECT_EQ(State(), 1);
}

TEST_F(UsbAcquisitionControl, ShutterFailuresAreReported) {
    DeviceUSB& device = OpenQuietCamera();
    Prepare({.mode = 5});
    // The result stays in force for both calls, so start and abort each have to pass on the
    // shutter's code.
    Controller().shutterResult = 20001;
    EXPECT_EQ(device.StartAcquisition(), 20001u);
    EXPECT_EQ(device.AbortAcquisition(), 20001u);
    // The failed opening does not keep the abort from asking for the shutter to be closed.
    EXPECT_EQ(Controller().shutterRequests, (std::vector<bool>{true, false}));
}

// The first three values set up an acquisition. The two flags say which trace the abort should
// leave: the decode request among the 0xC6 requests, or a 1 in the front-end abort register.
struct AbortCommandCase {
    int32_t productId;
    uint32_t triggerMode;
    uint32_t framesPerTransfer;
    bool decodeAbort;
    bool registerAbort;
};

// Triggered transfers of several frames are ended by the abort command: DECODE_CMD on FX2
// firmware, front-end register 0x7C on FX3 firmware.
TEST_F(UsbAcquisitionControl, TriggeredTransfersAreAbortedOnTheCamera) {
    // The first row is the FX2 case that needs the command. The next two each drop one condition,
    // the trigger or the several frames, and expect neither trace; the last moves the command to
    // the FX3 register.
    const AbortCommandCase cases[] = {
        {12, 1, 2, true, false},
        {12, 0, 2, false, false},
        {12, 1, 1, false, false},
        {22, 1, 2, false, true},
    };
    for (const AbortCommandCase& abortCase : cases) {
        DeviceUSB& device = OpenQuietCamera(abortCase.productId);
        Prepare({.images = 4,
                 .framesPerTransfer = abortCase.framesPerTransfer,
                 .triggerMode = abortCase.triggerMode});
        ASSERT_EQ(device.StartAcquisition(), kSuccess);
        // The start command is a 0xC6 request too, so it has to be cleared away before the abort's
        // requests are examined.
        ClearTraffic();
        // Zeroed beforehand, so that a 1 read afterwards can only come from this abort.
        Head().Controller().SetRegister(OrvelUsb::kFrontEndAbort, std::vector<uint8_t>{0});
        EXPECT_EQ(device.AbortAcquisition(), kSuccess);
        const std::vector<SeenRequest> abortRequest{{0xC6, 0xA3, 0, 0, false, 0}};
        EXPECT_EQ(RequestsOf({0xC6}) == abortRequest, abortCase.decodeAbort)
            << abortCase.productId << " trigger " << abortCase.triggerMode;
        EXPECT_EQ(Head().Controller().RegisterByte(OrvelUsb::kFrontEndAbort) == 1,
                  abortCase.registerAbort)
            << abortCase.productId;
    }
}

TEST_F(UsbAcquisitionControl, StateIsAcquiringUntilTheAbortAndSpoolFullWins) {
    DeviceUSB& device = OpenQuietCamera();
    Prepare({.mode = 5});
    EXPECT_EQ(State(), 1);
    ASSERT_EQ(device.StartAcquisition(), kSuccess);
    EXPECT_EQ(State(), 3);
    // Both spool words are set while the acquisition still runs, so the expected 4 shows that a
    // full spool takes precedence over acquiring.
    OrvelDevice::Spool(0).value = 1;
    OrvelDevice::Spool(0).full = 1;
    EXPECT_EQ(State(), 4);
    // The spool record is shared and outside the device, so it is emptied by hand before the idle
    // state is checked.
    OrvelDevice::Spool(0) = {};
    device.AbortAcquisition();
    EXPECT_EQ(State(), 1);
}

// Camera 1 has no USB device behind it: no identity is left in the outputs and the facade's
// failure comes back.
TEST_F(UsbAcquisitionControl, LinkOperationsReportTheFacadesResult) {
    AttachProgrammedCamera();
    DeviceUSB absent(Controller(), 1, OrvelUsb::TUsbDeviceKey{});
    // Non-zero starting values make it visible that the failing call clears the outputs. Their sum
    // is 0 only if each of them is, as they are unsigned and are added as int.
    uint16_t vendorId = 1;
    uint16_t productId = 2;
    uint16_t release = 3;
    uint16_t usbVersion = 4;
    EXPECT_NE(absent.GetDeviceDetails(vendorId, productId, release, usbVersion), kSuccess);
    EXPECT_EQ(vendorId + productId + release, 0);
    EXPECT_NE(absent.ReConnect(), kSuccess);

    DeviceUSB& device = OpenDevice();
    EXPECT_EQ(device.GetDeviceDetails(vendorId, productId, release, usbVersion), kSuccess);
    EXPECT_EQ(vendorId, OrvelUsb::kCameraVendorId);
    EXPECT_EQ(productId, 12);
    EXPECT_EQ(device.Reset(), kSuccess);
    EXPECT_EQ(device.ReConnect(), kSuccess);
}

TEST_F(UsbAcquisitionControl, StatusEnableSendsBothSettingsAndKeepsTheFlags) {
    DeviceUSB& device = OpenQuietCamera();
    ClearTraffic();
    // Both settings are sent whether they are switched on or off: 3 sends 0xA1 and 0xB1, 0 sends
    // 0xA2 and 0xB2.
    EXPECT_EQ(device.SetCameraStatusEnable(3), kSuccess);
    EXPECT_EQ(device.SetCameraStatusEnable(0), kSuccess);
    EXPECT_EQ(RequestsOf({0xC6}), (std::vector<SeenRequest>{{0xC6, 0xA1, 0, 0, false, 0},
                                                            {0xC6, 0xB1, 0, 0, false, 0},
                                                            {0xC6, 0xA2, 0, 0, false, 0},
                                                            {0xC6, 0xB2, 0, 0, false, 0}}));
    // Bit 0 of the argument goes to the first flag and bit 1 to the second, so 2 leaves them at 0
    // and 1.
    device.SetCameraStatusEnable(2);
    EXPECT_EQ(OrvelDevice::NotifyRecord(0).signalOnFramesFlags[0], 0u);
    EXPECT_EQ(OrvelDevice::NotifyRecord(0).signalOnFramesFlags[1], 1u);

    ClearTraffic();
    // Makes the next control transfer fail, which here is the first of the two settings.
    Camera().Device().FailNextControls(EPIPE);
    EXPECT_EQ(device.SetCameraStatusEnable(1), DeviceUSB::kSmallOperationFailed);
    EXPECT_EQ(RequestsOf({0xC6}).size(), 1u) << "the second setting is not sent after a failure";
}

// The shared status word put in place, the status expected in the output, and the expected result
// of the call.
struct StatusCase {
    uint32_t statusWord;
    uint32_t status;
    uint32_t result;
};

TEST_F(UsbAcquisitionControl, CameraStatusComesFromTheHeadKind) {
    DeviceUSB& exposurePipeHead = OpenQuietCamera(17);
    // Words 1, 2 and 3 give status 1, 0 and 2. Word 9 is refused, yet the output is still written
    // as 0, which the preset 77 makes visible.
    const StatusCase cases[] = {{1, 1, kSuccess},
                                {2, 0, kSuccess},
                                {3, 2, kSuccess},
                                {9, 0, DeviceUSB::kSmallOperationFailed}};
    for (const StatusCase& statusCase : cases) {
        // For this product the status is taken from the shared word, so the test can set it
        // without any traffic from the camera.
        OrvelDevice::NotifyRecord(0).usbStatusWord = statusCase.statusWord;
        uint32_t status = 77;
        EXPECT_EQ(exposurePipeHead.GetCameraStatus(status), statusCase.result);
        EXPECT_EQ(status, statusCase.status) << statusCase.statusWord;
    }
    DeviceUSB& tirel = OpenQuietCamera(7);
    uint32_t status = 77;
    EXPECT_EQ(tirel.GetCameraStatus(status), kSuccess);
    EXPECT_EQ(status, 0u) << "an idle Tirel head";
    DeviceUSB& other = OpenQuietCamera(12);
    EXPECT_EQ(other.GetCameraStatus(status), kSuccess);
    EXPECT_EQ(status, 0u);
    uint32_t starts = 5;
    uint32_t ends = 6;
    // This product answers the event count with 20991 and leaves the caller's value as it was, so
    // a caller must check the result before using the counts.
    EXPECT_EQ(other.GetCameraEventCount(starts, ends), 20991u);
    EXPECT_EQ(starts, 5u);
}

}  // namespace
