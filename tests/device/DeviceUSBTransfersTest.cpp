// The USB camera device's transport over the simulated camera: vendor requests and their logs,
// demo mode, bulk reads in pieces, the link check through unplug and replug, and the small head
// operations built on requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DeviceUSBRequests.h"
#include "head/SequencerMemoryLayout.h"
#include "support/FileContents.h"
#include "support/ScopedTimeScale.h"
#include "support/ScopedWorkingDirectory.h"
#include "util/Clock.h"
#include "util/Event.h"
#include "util/Log.h"

using OrvelSim::UsbTransferRecord;
using OrvelTest::SeenRequest;
using OrvelTest::TestableDeviceUSB;

namespace {

constexpr uint8_t kOut = OrvelUsb::kDirectionOut;

// Both helpers reduce the recorded traffic to lengths, which is how the tests below see into which
// pieces a routine cut its data.
class UsbCameraTransport : public OrvelTest::UsbCameraTest {
protected:
    // The lengths of the requests with code `request`, in order.
    std::vector<uint16_t> LengthsOf(uint8_t request, bool in) {
        // The direction is compared as well because one request code serves both ways: kRwI2C
        // carries the pattern writes and the head block reads.
        std::vector<uint16_t> lengths;
        for (const SeenRequest& seen : VendorRequests()) {
            if (seen.request == request && seen.in == in) {
                lengths.push_back(seen.length);
            }
        }
        return lengths;
    }

    std::vector<uint32_t> BulkLengths() {
        std::vector<uint32_t> lengths;
        for (const auto& record : Transfers(UsbTransferRecord::Kind::bulk)) {
            lengths.push_back(record.length);
        }
        return lengths;
    }
};

TEST_F(UsbCameraTransport, RequestWithoutDataStageIsTracedAndLoggedByName) {
    // The request log is read back below as VRLog0.txt, a relative name, so the test runs in a
    // directory of its own.
    OrvelTest::FreshWorkingDirectory workingDirectory;
    AttachProgrammedCamera();
    // The ini file has to hold LogVR=1 before the TVRLog is built, since the log gets its settings
    // from that path.
    WriteIni("[System]\nLogVR=1\n");
    Controller().vendorRequestLog = std::make_unique<TVRLog>(IniPath().c_str(), 0);
    DeviceUSB& device = OpenDevice();
    const auto traceFile = Directory() / "trace.log";
    OrvelLog::Initialise(OrvelLog::Severity::verbose, traceFile, 1 << 20, 0);

    EXPECT_EQ(device.OrvelVendorRequest(OrvelUsb::Request::kDecodeCmd,
                                        OrvelUsb::DecodeCommand::kStart, 0, 0, kOut, nullptr),
              kSuccess);
    // The trace is shut down before it is read back, so that the file holds all that was written.
    OrvelLog::Shutdown();

    // Opening the device may send requests of its own, so only the last one is compared: request
    // 0xC6, value 0xB3, index 0, no data. Both logs must show the same call, with 20002 as the
    // number of the kSuccess it returned.
    EXPECT_EQ(VendorRequests().back(), (SeenRequest{0xC6, 0xB3, 0, 0, false, 0}));
    const std::string trace = OrvelTest::ReadWholeFile(traceFile);
    EXPECT_NE(trace.find("[OrvelVendorRequest@"), std::string::npos) << trace;
    EXPECT_NE(trace.find(", 0xc6, 0xb3, 0, 0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Return: 20002"), std::string::npos) << trace;
    const std::string log = OrvelTest::ReadWholeFile("VRLog0.txt");
    EXPECT_NE(log.find("DECODE_CMD:"), std::string::npos) << log;
    EXPECT_NE(log.find("Ret=20002"), std::string::npos) << log;
}

TEST_F(UsbCameraTransport, DemoModeKeepsTheDeviceRoutinesOffTheBus) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    // Demo mode goes on only after the device was opened, and the traffic is cleared next, so
    // whatever is recorded from here on comes from the calls below.
    Controller().demoMode = true;
    ClearTraffic();
    EXPECT_EQ(device.EnableHeadInterrupt(1), kSuccess);
    EXPECT_EQ(device.I2CWrite(0x70, 1, 2), kSuccess);
    EXPECT_TRUE(VendorRequests().empty());
    // The same kind of operation sent straight through OrvelVendorRequest does reach the bus: demo
    // mode is checked in the routines above that call, not in the call itself.
    uint8_t enable = 1;
    EXPECT_EQ(device.OrvelVendorRequest(OrvelUsb::Request::kEnIrq, 0, 0, 1, kOut, &enable),
              kSuccess);
    EXPECT_EQ(VendorRequests().size(), 1u) << "the head controller's own requests still go out";
}

TEST_F(UsbCameraTransport, ReadHeadVersionsTakesSignedBytes) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    // The handler answers as a control transfer does, with the byte count or a negative errno.
    // Anything but the six-byte revision read gets -EPIPE, so a request of another length would
    // fail the test.
    Camera().Device().SetControlHandler(
        [](const OrvelSim::UsbControlSetup& setup, std::span<uint8_t> data) {
            if (setup.request != OrvelUsb::Request::kGetRev || data.size() != 6) {
                return -EPIPE;
            }
            // Only the first three bytes become versions. 0xFF has to come out as -1, not 255, and
            // a 9 in a result would mean the wrong byte was taken.
            const uint8_t answer[6] = {0x01, 0xFF, 0x02, 9, 9, 9};
            std::copy(std::begin(answer), std::end(answer), data.begin());
            return 6;
        });
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    EXPECT_EQ(device.ReadHeadVersions(first, second, third), kSuccess);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(third, 2);

    // The three variables still hold 1, -1 and 2, so the zeros below show that a failed read
    // overwrites them and leaves no old versions behind.
    Camera().Device().FailNextControls(EPIPE);
    EXPECT_EQ(device.ReadHeadVersions(first, second, third), DeviceUSB::kSmallOperationFailed);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0);
}

TEST_F(UsbCameraTransport, PipesNeedAProgrammedCamera) {
    // The camera is attached without its firmware here, unlike in the other tests, and opening the
    // device does not make up for that.
    AttachCamera();
    EXPECT_FALSE(OpenDevice().GetPipes()) << "a controller without firmware has no pipes";
}

TEST_F(UsbCameraTransport, ChunkedReadMakesOneCallWithoutLimitAndPiecesWithOne) {
    AttachProgrammedCamera();
    std::vector<uint8_t> frames(1000000);
    // The values run 0 to 255 and start again, so bytes lost or shifted within a piece show in the
    // comparison at the end.
    std::iota(frames.begin(), frames.end(), uint8_t{0});
    std::vector<uint8_t> buffer(frames.size());
    uint32_t received = 0;

    Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, frames);
    EXPECT_TRUE(OpenDevice().BulkReadChunked(1000, buffer.data(), 1000000, received, 0x82));
    EXPECT_EQ(received, 1000000u);
    // Without a limit in the ini file the whole million bytes are asked for in a single transfer.
    EXPECT_EQ(BulkLengths(), std::vector<uint32_t>{1000000});

    WriteIni("[System]\nMaxUSBBulkReadSize=65536\n");
    // The device is opened again after the ini file was written, so that it works with the new
    // limit; the clearing then removes the first read's transfer from the record.
    TestableDeviceUSB& limited = OpenDevice();
    ClearTraffic();
    Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, frames);
    // The buffer still holds the same bytes from the first read. Without this reset the last
    // comparison would pass even if the second read stored nothing.
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_TRUE(limited.BulkReadChunked(1000, buffer.data(), 1000000, received, 0x82));
    EXPECT_EQ(received, 1000000u);
    const std::vector<uint32_t> lengths = BulkLengths();
    // 15 full pieces of 65536 make 983040 bytes, and the 16th asks for the remaining 1000000 -
    // 983040 = 16960.
    ASSERT_EQ(lengths.size(), 16u);
    EXPECT_EQ(lengths.back(), 16960u);
    EXPECT_EQ(buffer, frames);
}

// A short piece ends the transfer: what arrived lies at the start of the buffer with no gap, and
// nothing is read past it.
TEST_F(UsbCameraTransport, ShortPieceEndsTheChunkedReadWithoutAGap) {
    AttachProgrammedCamera();
    WriteIni("[System]\nMaxUSBBulkReadSize=65536\n");
    TestableDeviceUSB& device = OpenDevice();
    // 100000 bytes fill one piece of 65536 and leave 34464 for the second, which is therefore
    // short and ends the read although the caller asked for 200000.
    std::vector<uint8_t> first(100000);
    std::iota(first.begin(), first.end(), uint8_t{7});
    Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, first);
    // A second transfer stands ready, so a read that went on would succeed and put 0xEE at
    // buffer[100000], which starts as 0.
    Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, std::vector<uint8_t>(50000, 0xEE));
    std::vector<uint8_t> buffer(200000, 0);
    uint32_t received = 0;
    EXPECT_TRUE(device.BulkReadChunked(1000, buffer.data(), 200000, received, 0x82));
    EXPECT_EQ(received, 100000u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin()));
    EXPECT_EQ(buffer[100000], 0) << "the next transfer stays in the camera";
}

TEST_F(UsbCameraTransport, LinkCheckFollowsUnplugAndReplugAndRestoresThisCamera) {
    // The waits on a lost link are measured on the SDK clock below; the scale keeps them from
    // costing as much real time.
    const OrvelTest::ScopedTimeScale fast(1000);
    AttachProgrammedCamera();
    TestableDeviceUSB& device = OpenDevice();
    // A successful wait takes the signal back. That is why the later Wait(0) calls each tell
    // whether a new signal came since the one before.
    OrvelUtility::TOrvelEvent commsLost(false, false);
    device.SetCommsLostEvent(commsLost.GetHandle());
    EXPECT_FALSE(device.HasSsResetOccurred()) << "the link is up";

    Camera().Unplug();
    std::vector<uint8_t> buffer(512);
    uint32_t received = 0;
    // Nobody calls the link check here: the failed transfer runs it itself, sets the lost state
    // and raises the event.
    EXPECT_FALSE(device.BulkTransferIn(buffer.data(), 512, received, 0x82));
    EXPECT_TRUE(device.IsCommunicationLost()) << "the failed transfer ran the check";
    EXPECT_TRUE(commsLost.Wait(0));
    int32_t lost = 0;
    device.IsLinkLost(lost);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(device.HasSsResetOccurred()) << "only the first check reports the loss";
    EXPECT_FALSE(commsLost.Wait(0));

    ClearTraffic();
    EXPECT_EQ(device.EnableHeadInterrupt(1), DeviceUSB::kSmallOperationFailed);
    // With the link marked as lost, each routine returns its own failure code and sends nothing,
    // which the empty traffic records below confirm.
    EXPECT_EQ(device.I2CWrite(0x70, 0x23, 0), DeviceUSB::kI2CNotAcknowledged);
    const uint64_t before = OrvelUtility::SdkClock::Microseconds();
    EXPECT_FALSE(device.BulkTransferIn(buffer.data(), 512, received, 0x82));
    EXPECT_FALSE(device.BulkTransferOut(buffer.data(), 512));
    // The two bulk calls together take at least two seconds of SDK time though they touch no bus:
    // on a lost link they wait before failing instead of returning at once.
    EXPECT_GE(OrvelUtility::SdkClock::Microseconds() - before, 2000000u);
    EXPECT_TRUE(VendorRequests().empty());
    EXPECT_TRUE(Transfers(UsbTransferRecord::Kind::bulk).empty());

    Camera().Replug();
    // The check also does the reconnecting, and more than one may be needed. The bound of three
    // lets a link that never returns fail the test rather than hang it.
    for (int check = 0; check < 3 && device.IsCommunicationLost(); ++check) {
        EXPECT_FALSE(device.HasSsResetOccurred());
    }
    EXPECT_FALSE(device.IsCommunicationLost());
    // The same event announces the return of the link as well as its loss, so a waiting client has
    // to ask the device which of the two happened.
    EXPECT_TRUE(commsLost.Wait(0));
    EXPECT_EQ(Controller().restoreSteps,
              (std::vector<std::string>{"LoadFirmware", "MarkLinkReturned"}))
        << "the head is only flagged: its set-up waits for a call that owns the camera's slot";
    EXPECT_EQ(device.I2CWrite(0x70, 0x23, 0), kSuccess) << "the device reaches the camera again";
}

TEST_F(UsbCameraTransport, PatternDataGoesInBlocksOf48AfterSequencerAddressResets) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    ClearTraffic();
    const std::vector<uint8_t> pattern(100, 0x5A);
    EXPECT_EQ(device.LoadPatternData(pattern.data(), 100), kSuccess);
    // 100 bytes go as 48 + 48 + 4, and a two-byte address reset comes before each block, which
    // gives six writes.
    EXPECT_EQ(LengthsOf(OrvelUsb::Request::kRwI2C, false),
              (std::vector<uint16_t>{2, 48, 2, 48, 2, 4}));

    ClearTraffic();
    // One byte more than the block buffer holds is refused as a whole, before the first request,
    // so no part of a pattern reaches the head.
    const std::vector<uint8_t> tooLong(DeviceUSB::kBlockBufferSize + 1, 0);
    EXPECT_EQ(device.LoadPatternData(tooLong.data(), static_cast<uint32_t>(tooLong.size())),
              DeviceUSB::kLengthInvalid);
    // A length of 0 changes the meaning of the pointer: it is then the path of a pattern file. A
    // file that cannot be opened also sends nothing.
    EXPECT_EQ(device.LoadPatternData(reinterpret_cast<const uint8_t*>("/no/such/pattern"), 0),
              DeviceUSB::kSmallOperationFailed);
    EXPECT_TRUE(VendorRequests().empty());
}

// The head takes the write after a sequencer address reset as program data, so a register read
// from another thread (the front-end monitor's) must never come between the reset and its chunk.
TEST_F(UsbCameraTransport, RegisterReadsFromAnotherThreadNeverLandInALoadedPattern) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    std::vector<uint8_t> image(SequencerMemory::kImageSize);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The values repeat every 251 bytes, a prime, so the repeat never lines up with the
        // 48-byte blocks and a lost or displaced block shows.
        image[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    constexpr uint8_t kWholeImage = 0;
    constexpr uint8_t kFrontEndStatusRegister = 0xB1;
    constexpr int kLoads = 5;
    std::atomic<bool> loading{true};
    std::thread monitor([&] {
        uint8_t value = 0;
        // The thread reads without a pause to give a read as many chances as possible to fall
        // between a reset and its chunk. The values themselves do not matter.
        while (loading) {
            device.I2CRead(SequencerMemory::kControlDevice, kFrontEndStatusRegister, value);
        }
    });
    // The checks in this loop are EXPECT, not ASSERT: an early return would destroy the thread
    // while it is still joinable, which ends the whole process.
    for (int load = 0; load < kLoads; ++load) {
        // A write to the sequencer control selects where the load goes and ends the one before.
        EXPECT_EQ(device.I2CWrite(SequencerMemory::kControlDevice,
                                  SequencerMemory::kSequencerControl, kWholeImage),
                  kSuccess);
        EXPECT_EQ(device.LoadPatternData(image.data(), static_cast<uint32_t>(image.size())),
                  kSuccess);
        const std::vector<uint8_t> loaded = Camera().Sequencer().Image();
        const auto differs = std::ranges::mismatch(loaded, image).in1;
        EXPECT_EQ(differs, loaded.end())
            << "load " << load << " differs from byte " << (differs - loaded.begin());
        // Neighbouring bytes differ, so after turning the image by one place the bytes of the load
        // before cannot pass for the new ones.
        std::rotate(image.begin(), image.begin() + 1, image.end());
    }
    // The flag has to be cleared before the join, or the monitor's loop would never end.
    loading = false;
    monitor.join();
}

TEST_F(UsbCameraTransport, PatternFileIsSentFromItsPath) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    const std::string path = (Directory() / "pattern.bin").string();
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the device opens it.
    std::ofstream(path, std::ios::binary) << std::string(50, 'p');
    ClearTraffic();
    EXPECT_EQ(device.LoadPatternData(reinterpret_cast<const uint8_t*>(path.c_str()), 0), kSuccess);
    // 50 bytes go as 48 + 2. The last 2 in the list is data, while the first and third entries are
    // address resets.
    EXPECT_EQ(LengthsOf(OrvelUsb::Request::kRwI2C, false), (std::vector<uint16_t>{2, 48, 2, 2}));
}

TEST_F(UsbCameraTransport, HeadBlockIsReadInChunksOf48) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    ClearTraffic();
    std::vector<uint8_t> block(100, 0xAA);
    EXPECT_EQ(device.ReadHeadBlock(100, block.data()), kSuccess);
    EXPECT_EQ(LengthsOf(OrvelUsb::Request::kRwI2C, true), (std::vector<uint16_t>{48, 48, 4}));
    for (const SeenRequest& seen : VendorRequests()) {
        if (seen.request == OrvelUsb::Request::kRwI2C && seen.in) {
            // Each chunk is asked for with the same value and index: the requests carry no offset,
            // so the chunks have to be read in order.
            EXPECT_EQ(seen.value, 0);
            EXPECT_EQ(seen.index, OrvelUsb::kFrontEndDevice);
        }
    }
}

class HeadMemoryVerification : public UsbCameraTransport {
protected:
    std::string WriteImage(const std::vector<uint8_t>& image) {
        const std::string path = (Directory() / "head.img").string();
        // The file is closed at the end of this statement, and a second call replaces the image,
        // which the mismatch check below relies on.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        return path;
    }
};

TEST_F(HeadMemoryVerification, EqualMemoryPassesAfter1024Blocks) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    std::vector<uint8_t> image(0x80000);
    std::iota(image.begin(), image.end(), uint8_t{3});
    Camera().Firmware().SetHeadMemory(0, image);
    ClearTraffic();
    EXPECT_EQ(device.VerifyHeadMemory(WriteImage(image).c_str()), kSuccess);
    std::vector<uint16_t> indexes;
    for (const SeenRequest& seen : VendorRequests()) {
        indexes.push_back(seen.index);
    }
    // 0x80000 bytes in 1024 blocks are 512 bytes each. The index rises by 2 per block, in units of
    // 256 bytes, so the last block has 1023 * 2 = 2046.
    ASSERT_EQ(indexes.size(), 1024u);
    EXPECT_EQ(indexes[1], 2);
    EXPECT_EQ(indexes.back(), 2046);

    // One bit changes in the file only, in block 300000 / 512 = 585, so the verification has to
    // look well past the start to find it.
    image[300000] ^= 1;
    EXPECT_EQ(device.VerifyHeadMemory(WriteImage(image).c_str()), DeviceUSB::kSmallOperationFailed);
}

// A block that could not be read is not taken for equal, whatever it held.
TEST_F(HeadMemoryVerification, AnUnreadBlockFailsTheVerification) {
    AttachProgrammedCamera();
    DeviceUSB& device = OpenDevice();
    const std::string path = WriteImage(std::vector<uint8_t>(0x80000, 0));
    // The failure hits only the next control transfer. The second call passes with the same file,
    // which shows that the contents were equal and the unread block alone failed the first.
    Camera().Device().FailNextControls(EIO);
    EXPECT_EQ(device.VerifyHeadMemory(path.c_str()), DeviceUSB::kSmallOperationFailed);
    EXPECT_EQ(device.VerifyHeadMemory(path.c_str()), kSuccess);
    EXPECT_EQ(device.VerifyHeadMemory((Directory() / "missing.img").c_str()),
              DeviceUSB::kSmallOperationFailed);
}

TEST_F(UsbCameraTransport, SmallHeadOperationsAnswerFromTheCamera) {
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    options.firmware.headStatusByte = 22;
    AttachCamera(OrvelTest::UsbEmccdCamera(), options);
    DeviceUSB& device = OpenDevice();
    int32_t status = 0;
    EXPECT_EQ(device.ReadHeadStatus(status), kSuccess);
    EXPECT_EQ(status, 22);
    // 0x101 has the low byte 0x01, which is what switches the interrupt on.
    EXPECT_EQ(device.EnableHeadInterrupt(0x101), kSuccess);
    EXPECT_TRUE(Camera().Firmware().InterruptEnabled()) << "the low byte is sent";
    uint32_t cameras = 0;
    EXPECT_EQ(device.GetNumberUSBdevices(cameras), kSuccess);
    EXPECT_EQ(cameras, 1u);
    // The text starts as all zeros, so a first character other than zero proves that the call
    // filled it in.
    std::array<char, 16> version{};
    EXPECT_EQ(device.GetDriverVersion(version), kSuccess);
    EXPECT_NE(version[0], '\0');
    EXPECT_FALSE(device.IsDeprecatedUSBDriver());
}

}  // namespace
