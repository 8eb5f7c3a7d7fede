// USB acquisitions end to end over the simulated camera, with the device's threads running:
// frames of 16 and 32 bits, with and without metadata, land intact in the ring with their time
// stamps; lost frames keep their places; an abort during a long exposure returns promptly; an
// unplugged camera is reported without made-up frames; and start and abort race safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UsbAcquisitionSimulation.h"
#include "device/SharedWord.h"
#include "device/WindowMessages.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"
#include "util/Log.h"

using OrvelTest::AcquisitionSetup;

namespace {

uint32_t LastFrameCounter() {
    return OrvelDevice::LoadShared(OrvelDevice::Words(0).lastFrameCounter);
}

class UsbAcquisitionFrames : public OrvelTest::UsbAcquisitionTest {
protected:
    // Every image of the series holds its frames' pattern; no slot after it was written.
    void ExpectImagesIntact(const AcquisitionSetup& setup) {
        for (uint32_t image = 0; image < setup.images; ++image) {
            EXPECT_EQ(Slot(image), ExpectedSlot(1 + uint64_t{image} * setup.framesPerImage,
                                                setup.framesPerImage))
                << "image " << image;
        }
        if (setup.images < setup.bufferImages) {
            EXPECT_EQ(Slot(setup.images), std::vector<uint32_t>(FramePixels(), 0));
        }
    }

    // Consecutive frames are at least one frame period (1 ms) apart on the camera's clock.
    void ExpectTimeStampsOfEveryFrame(uint32_t frames) {
        uint32_t first = 1;
        uint32_t last = 0;
        ASSERT_EQ(Device().GetMetaDataRange(first, last), 0u);
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(last, frames);
        uint64_t previous = 0;
        for (uint32_t index = 0; index < frames; ++index) {
            uint64_t nanoseconds = 0;
            ASSERT_EQ(Device().GetRelativeImageTimes(nanoseconds, index), 0);
            if (index > 0) {
                EXPECT_GE(nanoseconds, previous + 999'000) << "frame " << index;
            }
            previous = nanoseconds;
        }
        TSystemTime start;
        float milliseconds = -1.0F;
        EXPECT_EQ(Device().GetMetaDataInfo(start, milliseconds, frames - 1), 0);
        EXPECT_GE(start.wYear, 2024) << "the time of start is a real date";
        EXPECT_NEAR(milliseconds, static_cast<float>(previous) / 1e6F, 0.01F);
        EXPECT_EQ(Device().GetRelativeImageTimes(previous, frames), 3) << "past the last frame";
    }
};

struct FramesCase {
    const char* name;
    AcquisitionSetup setup;
    int32_t productId = 12;
    uint8_t boardId = 0;  // 3 and above: 16-bit words low byte first
};

TEST_F(UsbAcquisitionFrames, SeriesArriveIntactInTheRing) {
    const FramesCase cases[] = {
        {"one frame", {.images = 1}},
        {"grouped, last transfer shortened, metadata",
         {.images = 7, .framesPerTransfer = 3, .metadata = true},
         12,
         3},
        {"32-bit pixels with metadata version 4",
         {.images = 5,
          .framesPerTransfer = 2,
          .bytesPerPixel = 4,
          .metadata = true,
          .metadataBlockBytes = 82,
          .ring16Bit = false}},
        {"accumulated images with IRIG metadata",
         {.framesPerImage = 2,
          .images = 3,
          .framesPerTransfer = 4,
          .metadata = true,
          .metadataBlockBytes = 96,
          .ring16Bit = false}},
        {"16-bit pixels into a 32-bit ring, Tirel head", {.images = 4, .ring16Bit = false}, 7},
    };
    for (const FramesCase& framesCase : cases) {
        SCOPED_TRACE(framesCase.name);
        OpenCamera(framesCase.productId);
        Controller().frontEndBoardId = framesCase.boardId;
        WriteFrontEnd(0, framesCase.boardId);
        Prepare(framesCase.setup);
        RunToTheEnd();
        const uint32_t frames = framesCase.setup.images * framesCase.setup.framesPerImage;
        EXPECT_EQ(LastFrameCounter(), framesCase.setup.images);
        ExpectImagesIntact(framesCase.setup);
        if (framesCase.setup.metadata) {
            ExpectTimeStampsOfEveryFrame(frames);
        }
    }
}

TEST_F(UsbAcquisitionFrames, IrigRecordsAndFrameCountsComeFromEachFrame) {
    OpenCamera(22);
    Prepare({.images = 3, .metadata = true, .metadataBlockBytes = 96});
    RunToTheEnd();
    for (uint32_t index = 0; index < 3; ++index) {
        std::array<uint8_t, 16> record{};
        EXPECT_EQ(Device().GetIRIGRecord(record, index), 0);
        EXPECT_EQ(record, OrvelSim::UsbIrigRecordOf(index + 1)) << index;
    }
    uint32_t frameCount = 0;
    uint64_t ticks = 0;
    EXPECT_EQ(Device().GetImageTimeStamp(frameCount, ticks, 2), 0);
    EXPECT_EQ(frameCount, 3u);
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(Device().GetMetaDataVersion(), 1u);
}

// Frames the camera lost never reach the ring; the ones that came keep the places their frame
// counts give them in the time-stamp tables.
TEST_F(UsbAcquisitionFrames, LostFramesKeepTheirPlacesInTheTimeStamps) {
    OpenCamera();
    Head().Faults().framesLost = 2;
    Prepare({.images = 5, .metadata = true});
    ASSERT_EQ(Device().StartAcquisition(), kSuccess);
    ASSERT_TRUE(WaitUntil([] { return LastFrameCounter() == 3; }));
    EXPECT_EQ(State(), 3) << "the series waits for frames that never come";
    Device().AbortAcquisition();
    EXPECT_EQ(Slot(0), ExpectedSlot(3, 1)) << "the first frame that came";
    EXPECT_EQ(Slot(2), ExpectedSlot(5, 1));
    uint32_t first = 0;
    uint32_t last = 0;
    Device().GetMetaDataRange(first, last);
    EXPECT_EQ(last, 5u);
    uint64_t third = 0;
    uint64_t fifth = 0;
    uint32_t frameCount = 0;
    EXPECT_EQ(Device().GetImageTimeStamp(frameCount, third, 2), 0);
    EXPECT_EQ(Device().GetImageTimeStamp(frameCount, fifth, 4), 0);
    EXPECT_GT(third, 0u);
    EXPECT_GE(fifth, third + 2 * 40'000) << "two frame periods of 25 ns ticks later";
}

struct LongWaitCase {
    const char* name;
    AcquisitionSetup setup;
};

// The camera announces a transfer and then keeps it back (an exposure of ten minutes): the read
// step waits for it, without a limit when triggered. The abort ends that wait: when it returns the
// read step is over and the device idle, long before the read's own time-out.
TEST_F(UsbAcquisitionFrames, AbortEndsTheReadStepsWaitForFrames) {
    const LongWaitCase cases[] = {
        {"internal trigger", {.mode = 5}},
        {"triggered transfers of two frames",
         {.images = 10, .framesPerTransfer = 2, .triggerMode = 1}},
    };
    // Slower than the fixture's clock, so that the abort's wait for the read step is not cut
    // short by a busy machine.
    const OrvelTest::ScopedTimeScale slower(10);
    for (const LongWaitCase& waitCase : cases) {
        SCOPED_TRACE(waitCase.name);
        OpenCamera();
        OrvelSim::UsbFrameSettings settings = Camera().Acquisition().Settings();
        settings.frameMicroseconds = 600'000'000;
        Camera().Acquisition().SetSettings(settings);
        Prepare(waitCase.setup);
        Device().SetAcquisitionWordC(600'000);
        ASSERT_EQ(Device().StartAcquisition(), kSuccess);
        ASSERT_TRUE(WaitUntil([this] { return Camera().Acquisition().IsRunning(); }));
        ASSERT_TRUE(Camera().Device().WaitForWaitingReader(OrvelUsb::kStatusEndpoint, kWaitMs));
        Camera().Device().QueueIn(OrvelUsb::kStatusEndpoint, {1});
        Camera().Device().QueueIn(OrvelUsb::kStatusEndpoint, {1});
        ASSERT_TRUE(Camera().Device().WaitForWaitingReader(OrvelUsb::kBulkInEndpoint, kWaitMs))
            << "the read step waits for the transfer";

        const uint64_t before = OrvelUtility::SdkClock::Microseconds();
        EXPECT_EQ(Device().AbortAcquisition(), kSuccess);
        EXPECT_EQ(State(), 1) << "the read step ended with the abort";
        EXPECT_LT(OrvelUtility::SdkClock::Microseconds() - before, 60'000'000u);
    }
}

// The cable comes out after three frames: the loss is reported (comms-lost event, link flag and
// the head-error status 20019 posted to the client window), no frame is made up for the ones that
// never came, and the camera plugged back in is set up again and acquires.
// The replugged camera is found again as the libusb-0.1 back end finds it, which a process of its
// own settles on.
TEST_F(UsbAcquisitionFrames, UnplugMidAcquisitionIsReportedWithoutMadeUpFrames) {
    OrvelTest::ExpectInAProcessOfItsOwn([this] {
        std::mutex postedMutex;
        std::vector<uintptr_t> posted;
        OrvelPlatform::SetWindowMessageSink([&](const OrvelPlatform::TWindowMessage& message) {
            std::lock_guard lock(postedMutex);
            posted.push_back(message.wParam);
        });
        const auto headErrorPosted = [&] {
            std::lock_guard lock(postedMutex);
            return std::find(posted.begin(), posted.end(), 20019u) != posted.end();
        };
        OpenCamera();
        Device().SetClientWindow(1);
        OrvelUtility::TOrvelEvent commsLost(false, false);
        Device().SetCommsLostEvent(commsLost.GetHandle());
        Head().Faults().usbUnplugAfterFrames = 3;
        Prepare({.mode = 5});
        ASSERT_EQ(Device().StartAcquisition(), kSuccess);
        ASSERT_TRUE(commsLost.Wait(kWaitMs));
        EXPECT_TRUE(WaitUntil(headErrorPosted));
        int32_t lost = 0;
        Device().IsLinkLost(lost);
        EXPECT_EQ(lost, 1);
        EXPECT_EQ(Device().AbortAcquisition(), kSuccess);
        EXPECT_EQ(Slot(3), std::vector<uint32_t>(FramePixels(), 0)) << "no blank frame counted";

        Head().Faults().usbUnplugAfterFrames = -1;
        Camera().Replug();
        ASSERT_TRUE(commsLost.Wait(kWaitMs)) << "the link came back";
        ASSERT_TRUE(WaitUntil([this] { return !Device().IsCommunicationLost(); }));
        Prepare({.images = 2});
        RunToTheEnd();
        EXPECT_EQ(Slot(1), ExpectedSlot(Camera().Acquisition().FrameCount(), 1));
        OrvelPlatform::SetWindowMessageSink(nullptr);
    });
}

// On libusb-1.0 a frame read waits without a time-out of its own, so a stop ends the reads in
// flight until the read thread has left. Here the read thread has chosen to read a transfer and
// is held (by the head controller it asks for the transfer's frames) until the stop has ended the
// reads in flight for the last time and waits to join it: the read it then makes is refused, and
// the stop ends. Made, it would wait for a frame the camera sends only after a year, and the stop
// with it; the watch then lets it go with data of its own. In a process of its own, which settles
// on the libusb-1.0 back end.
TEST_F(UsbAcquisitionFrames, AReadChosenBeforeTheStopAndMadeAfterItsLastSweepIsRefused) {
    constexpr auto kStopWatchLimit = std::chrono::seconds(30);
    constexpr uint64_t kNoFrameBeforeMicroseconds = 365ULL * 24 * 3600 * 1'000'000;
    OrvelTest::ExpectInAProcessOfItsOwn([this, kStopWatchLimit, kNoFrameBeforeMicroseconds] {
        const OrvelTest::ScopedEnvironment libraries(
            "ORVEL_SIM_LIBS", OrvelTest::SimLibsVariant("libusb10-only").c_str());
        const std::filesystem::path logFile = Directory().Path() / "device.log";
        OrvelLog::Initialise(OrvelLog::Severity::verbose, logFile, 0, 0);
        const auto logSays = [&logFile](const char* text) {
            std::ifstream file(logFile);
            const std::string log{std::istreambuf_iterator<char>(file), {}};
            return log.find(text) != std::string::npos;
        };
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        Controller().onFramesToRead = [&] {
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        };
        DeviceUSB& device = OpenCamera();
        OrvelSim::UsbFrameSettings settings = Camera().Acquisition().Settings();
        settings.frameMicroseconds = kNoFrameBeforeMicroseconds;
        Camera().Acquisition().SetSettings(settings);
        Prepare({.mode = 5});
        ASSERT_EQ(device.StartAcquisition(), kSuccess);
        // Frames ready, as the camera says it once its series has begun (the engine empties the
        // pipes at the start, before the first exposure): the read thread takes it and is held.
        ASSERT_TRUE(OrvelTest::WaitUntilInRealTime(
            [this] { return Camera().Acquisition().EventCounts()[5] > 0; }));
        Camera().Device().QueueIn(OrvelUsb::kStatusEndpoint, {1});
        Camera().Device().QueueIn(OrvelUsb::kStatusEndpoint, {1});
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, kStopWatchLimit, [&] { return held; }));
        }
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            device.StopEventThread();
            stopped = true;
        });
        EXPECT_TRUE(OrvelTest::WaitUntilInRealTime([&] {
            return logSays("Thread still running: read");
        })) << "the stop reached its join";
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        const bool stoppedByItself =
            OrvelTest::WaitUntilInRealTime([&] { return stopped.load(); }, kStopWatchLimit);
        if (!stoppedByItself) {
            Camera().Device().QueueIn(OrvelUsb::kBulkInEndpoint, std::vector<uint8_t>(512));
        }
        stopper.join();
        Controller().onFramesToRead = nullptr;
        EXPECT_TRUE(stoppedByItself) << "the stop waited for the read made after it";
        OrvelLog::Shutdown();
    });
}

// With the first status report on, the end of each exposure signals the acquisition event. Only
// the libusb-0.1 back end reads the end-of-exposure pipe by its endpoint.
TEST_F(UsbAcquisitionFrames, EndOfExposurePipeReportsTheCameraStatus) {
    OrvelTest::ExpectInAProcessOfItsOwn([this] {
        OpenCamera(17);
        OrvelUtility::TOrvelEvent acquisition(false, false);
        Device().SetAcquisitionEvent(acquisition.GetHandle());
        ASSERT_EQ(Device().SetCameraStatusEnable(1), kSuccess);
        Prepare({.mode = 5});
        ASSERT_EQ(Device().StartAcquisition(), kSuccess);
        EXPECT_TRUE(acquisition.Wait(kWaitMs));
        uint32_t status = 0;
        EXPECT_EQ(Device().GetCameraStatus(status), kSuccess);
        EXPECT_EQ(status, 1u);
        uint32_t starts = 0;
        uint32_t ends = 0;
        EXPECT_EQ(Device().GetCameraEventCount(starts, ends), kSuccess);
        EXPECT_GE(ends, 1u);
        EXPECT_GE(starts, ends);
        EXPECT_EQ(Device().AbortAcquisition(), kSuccess);
    });
}

// Two callers start and abort at once while frames stream; afterwards the device is idle and a
// new series arrives intact.
TEST_F(UsbAcquisitionFrames, ConcurrentStartsAndAbortsLeaveTheDeviceUsable) {
    // Slower than the fixture's clock: the aborts' waits for a read step run on it, and no
    // simulated device holds the clock while a host thread finishes its step.
    const OrvelTest::ScopedTimeScale slower(10);
    OpenCamera();
    Prepare({.mode = 5, .framesPerTransfer = 2});
    std::atomic<bool> go{false};
    const auto hammer = [this, &go](bool starts) {
        while (!go) {
            std::this_thread::yield();
        }
        for (int i = 0; i < 30; ++i) {
            if (starts) {
                Device().StartAcquisition();
            } else {
                Device().AbortAcquisition();
            }
            int32_t state = 0;
            Device().GetAcquisitionState(state);
            SleepMilliseconds(3);
        }
    };
    std::thread starter(hammer, true);
    std::thread aborter(hammer, false);
    go = true;
    starter.join();
    aborter.join();
    EXPECT_EQ(Device().AbortAcquisition(), kSuccess);
    EXPECT_EQ(State(), 1);

    Prepare({.images = 4});
    RunToTheEnd();
    EXPECT_EQ(LastFrameCounter(), 4u);
}

}  // namespace
