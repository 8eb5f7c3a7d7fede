// The USB camera device's status polls over the simulated camera: the status byte of pipe 2
// outside and inside an acquisition, the head-error register behind a failed status read, the
// head flags of the USB Quell, the front-end register monitor, the single-frame read, and the
// metadata log the read step writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UsbAcquisitionSimulation.h"
#include "device/SharedWord.h"
#include "device/WindowMessages.h"
#include "support/ScopedWorkingDirectory.h"

namespace {

// Real time a stop is given before the camera's clock goes on: generous for a loaded machine.
constexpr auto kStopWatchLimit = std::chrono::seconds(30);

class UsbStatusPolls : public OrvelTest::UsbAcquisitionTest {
protected:
    // The camera opened without its threads, so the test makes every poll itself.
    DeviceUSB& OpenQuietCamera(int32_t productId = 12) {
        CloseDevice();
        AttachProgrammedCamera(productId);
        ForgetCameraRecords();
        DeviceUSB& device = OpenPlainDevice();
        device.OpenDeviceStep2(1);
        return device;
    }

    void QueueStatus(uint8_t status) {
        Camera().Device().QueueIn(OrvelUsb::kStatusEndpoint, {status});
        Camera().Device().QueueIn(OrvelUsb::kStatusEndpoint, {status});
    }
};

// The status pipe is read by its endpoint on the libusb-0.1 back end, which a process of its own
// settles on.
TEST_F(UsbStatusPolls, FramesReadyCountsOnlyDuringAnAcquisition) {
    OrvelTest::ExpectInAProcessOfItsOwn([this] {
        DeviceUSB& device = OpenQuietCamera();
        QueueStatus(1);
        EXPECT_FALSE(device.PollUSBStatus()) << "no acquisition runs";
        EXPECT_EQ(State(), 1) << "the read step is not due";

        QueueStatus(8);
        EXPECT_FALSE(device.PollUSBStatus()) << "head flags of a head other than the USB Quell";
        EXPECT_FALSE(device.GetPhosphorFlag());

        OrvelDevice::StoreShared(OrvelDevice::Words(0).acquiring, 1u);
        QueueStatus(1);
        EXPECT_TRUE(device.PollUSBStatus());
        EXPECT_EQ(State(), 3) << "the read step is due";
        OrvelDevice::StoreShared(OrvelDevice::Words(0).acquiring, 0u);
    });
}

// The head reports its flags as changed: the TEC alarm (bit 1 clear) is raised, posted and kept,
// and cleared again with the next change; the phosphor and front-end flags stay as they were.
TEST_F(UsbStatusPolls, UsbQuellHeadFlagsRaiseTheirEventsWhenTheyChange) {
    DeviceUSB& device = OpenQuietCamera(15);
    uint8_t probe = 0;
    if (device.ReadHeadFlags(probe) == Device::kNotAvailable) {
        GTEST_SKIP() << "the head flag read is not part of this build";
    }
    std::mutex postedMutex;
    std::vector<uint32_t> posted;
    OrvelPlatform::SetWindowMessageSink([&](const OrvelPlatform::TWindowMessage& message) {
        std::lock_guard lock(postedMutex);
        posted.push_back(message.message);
    });
    device.StartEventThread();
    device.SetClientWindow(1);
    OrvelUtility::TOrvelEvent tec(false, false);
    device.SetTECEvent(tec.GetHandle());
    Head().Faults().overTemperature = true;
    Camera().Acquisition().AnnounceHeadFlagsChanged();
    EXPECT_TRUE(tec.Wait(kWaitMs));
    EXPECT_TRUE(device.GetTECOverFlag());
    Head().Faults().overTemperature = false;
    Camera().Acquisition().AnnounceHeadFlagsChanged();
    EXPECT_TRUE(tec.Wait(kWaitMs));
    EXPECT_FALSE(device.GetTECOverFlag());
    EXPECT_FALSE(device.GetPhosphorFlag());
    EXPECT_FALSE(device.GetFrontEndOverFlag());
    const uint32_t tecMessage =
        OrvelDevice::NotifyRecord(0)
            .messageIds[static_cast<size_t>(OrvelDevice::TCameraMessage::TecOverFlag)];
    // The read thread posts right after it raises the event the handler sets.
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(postedMutex);
        return posted.size() >= 2;
    }));
    {
        std::lock_guard lock(postedMutex);
        EXPECT_EQ(posted, (std::vector<uint32_t>{tecMessage, tecMessage}));
    }
    OrvelPlatform::SetWindowMessageSink(nullptr);
}

// The read thread sits in the status read, whose time-out is five seconds and more: stopping the
// threads ends that read in flight (the simulated device sees it end as killed, not timed out)
// instead of waiting it out. The camera's clock stands still meanwhile, so no read can run out of
// time while the threads stop; a stop that waited the read out would be let go only at the
// watch's generous limit, and the read would then show as timed out.
TEST_F(UsbStatusPolls, StoppingTheThreadsEndsTheStatusReadInFlight) {
    DeviceUSB& device = OpenQuietCamera();
    device.StartEventThread();
    ASSERT_TRUE(Camera().Device().WaitForWaitingReader(OrvelUsb::kStatusEndpoint, kWaitMs));
    ClearTraffic();
    {
        OrvelUtility::SdkClockLimit standStill;
        standStill.HoldAt(OrvelUtility::SdkClock::Microseconds());
        std::promise<void> stopped;
        const std::jthread watch([&standStill, done = stopped.get_future()] {
            if (done.wait_for(kStopWatchLimit) != std::future_status::ready) {
                standStill.Release();
            }
        });
        device.StopEventThread();
        stopped.set_value();
    }
    std::vector<int> statusReads;
    for (const auto kind :
         {OrvelSim::UsbTransferRecord::Kind::bulk, OrvelSim::UsbTransferRecord::Kind::interrupt}) {
        for (const OrvelSim::UsbTransferRecord& record : Transfers(kind)) {
            if (record.endpoint == OrvelUsb::kStatusEndpoint) {
                statusReads.push_back(record.result);
            }
        }
    }
    ASSERT_FALSE(statusReads.empty());
    EXPECT_EQ(statusReads.front(), -ENOENT);
    EXPECT_EQ(std::ranges::count(statusReads, -ETIMEDOUT), 0);
}

// A series' end (its abort, from the event handler or a call) that comes after a stop woke the
// end-of-exposure poll, but before the poll thread looked, takes the wake back only while the
// threads are to go on: the poll, made by the test as the poll thread would make it next, finds
// the stop and returns. Taken back, the wake would leave the poll, and the stop's join of it,
// waiting for good: the watch then lets it go at its generous limit with a wake of its own.
TEST_F(UsbStatusPolls, ASeriesEndAfterTheStopLeavesTheEndOfExposurePollWoken) {
    DeviceUSB& device = OpenQuietCamera();
    device.StopEventThread();
    device.AbortAcquisition();
    std::future<bool> poll =
        std::async(std::launch::async, [&device] { return device.PollUSBAcquisition(); });
    const bool returned = poll.wait_for(kStopWatchLimit) == std::future_status::ready;
    if (!returned) {
        device.StopEventThread();
    }
    EXPECT_TRUE(returned) << "the poll waits for a wake the series' end took back";
    EXPECT_FALSE(poll.get());
}

// A status read that fails during an acquisition asks the head's error register (on heads with
// feature bit 28); a set error bit reports a head error (20019) to the client window.
TEST_F(UsbStatusPolls, FailedStatusReadWithTheHeadErrorBitReportsAHeadError) {
    std::mutex postedMutex;
    std::vector<uintptr_t> posted;
    OrvelPlatform::SetWindowMessageSink([&](const OrvelPlatform::TWindowMessage& message) {
        std::lock_guard lock(postedMutex);
        posted.push_back(message.wParam);
    });
    DeviceUSB& device = OpenCamera();
    device.SetClientWindow(1);
    Controller().featureBit28 = true;
    WriteFrontEnd(0x11, 1);
    OrvelSim::UsbFrameSettings settings = Camera().Acquisition().Settings();
    settings.frameMicroseconds = 600'000'000;
    Camera().Acquisition().SetSettings(settings);
    Prepare({.mode = 5});
    ASSERT_EQ(device.StartAcquisition(), kSuccess);
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(postedMutex);
        return std::find(posted.begin(), posted.end(), 20019u) != posted.end();
    }));
    device.AbortAcquisition();
    OrvelPlatform::SetWindowMessageSink(nullptr);
}

// The alert of bit 0x10 of register 0xB1 fires once while the bit stays clear and again after
// it was seen set.
TEST_F(UsbStatusPolls, FrontEndMonitorAlertsOncePerSpellOfTheClearBit) {
    DeviceUSB& device = OpenQuietCamera();
    OrvelUtility::TOrvelEvent alert(false, false);
    device.SetUSBEventB(alert.GetHandle());
    WriteFrontEnd(0xB1, 0x00);
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_FALSE(device.MonitorFrontEndRegisterB1());
        EXPECT_EQ(alert.Wait(0), poll == 0) << "poll " << poll;
    }
    WriteFrontEnd(0xB1, 0x10);
    device.MonitorFrontEndRegisterB1();
    EXPECT_FALSE(alert.Wait(0));
    WriteFrontEnd(0xB1, 0x00);
    device.MonitorFrontEndRegisterB1();
    EXPECT_TRUE(alert.Wait(0));
}

TEST_F(UsbStatusPolls, SingleFrameReadTakesBigEndianPixelsOrBlanksTheImage) {
    DeviceUSB& device = OpenQuietCamera();
    Controller().framePixels = 4;
    EXPECT_EQ(device.ReadSingleFrame(nullptr, 0), 20066u);
    std::vector<uint32_t> image(8, 7);
    std::vector<uint8_t> frame(1024, 0);
    frame[0] = 0x12;
    frame[1] = 0x34;
    Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, frame);
    OrvelDevice::StoreShared(OrvelDevice::Words(0).acquiring, 1u);
    QueueStatus(1);
    EXPECT_EQ(device.ReadSingleFrame(image.data(), 1), kSuccess);
    EXPECT_EQ(image, (std::vector<uint32_t>{7, 7, 7, 7, 0x1234, 0, 0, 0}));
    OrvelDevice::StoreShared(OrvelDevice::Words(0).acquiring, 0u);
    Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, frame);
    QueueStatus(0);
    EXPECT_EQ(device.ReadSingleFrame(image.data(), 0), kSuccess);
    EXPECT_EQ(image, (std::vector<uint32_t>{0, 0, 0, 0, 0x1234, 0, 0, 0}));
    EXPECT_EQ(State(), 1);
}

TEST_F(UsbStatusPolls, ReadStepWritesALineOfMetadataForEachFrame) {
    const OrvelTest::FreshWorkingDirectory workingDirectory;
    WriteIni("[System]\nLogMetadata=1\nHexMetadata=0\n");
    OpenCamera();
    Prepare({.images = 3, .metadata = true});
    RunToTheEnd();
    CloseDevice();
    std::ifstream log("MetadataLog0.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        if (line.find(": Camera(0): ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("FrameCount = 3,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[0].find(": Camera(0): {Version = 1"), std::string::npos) << lines[0];
}

}  // namespace
