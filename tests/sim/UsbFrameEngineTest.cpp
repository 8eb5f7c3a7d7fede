// The simulated USB camera's acquisition engine, read straight from the simulated bus: frames
// grouped into transfers filled to 512 bytes with a shortened last one, byte order and padding
// pixel, the metadata block, the status and end-of-exposure pipes, the event counts, the frame
// grouping registers in both forms, the abort, and the fault switches.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SequencerProgramImage.h"
#include "device/DeviceUSBRequests.h"
#include "device/FrameMetadata.h"
#include "device/UsbIds.h"
#include "head/SequencerMemoryLayout.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/FrameClockGovernor.h"
#include "sim/head/SequencerRecorder.h"
#include "sim/head/SimulatedHead.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/SimulatedUsbCamera.h"
#include "sim/usb/UsbMetadataBlock.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "support/WaitUntil.h"
#include "util/ScopeGuard.h"

using OrvelSim::UsbFrameEngine;
using OrvelSim::UsbFramePlan;

namespace {

constexpr uint32_t kReadTimeoutMs = 20000;  // SDK time
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

OrvelSim::CameraDescription UsbCamera(int32_t productId) {
    OrvelSim::CameraDescription camera = OrvelSim::SimulationDescriptionReader::ReadFile(
                                             OrvelTest::ShippedSystems() / "usb-emccd.ini")
                                             .cameras.at(0);
    camera.productId = productId;
    return camera;
}

class UsbFrameEngineTest : public ::testing::Test {
protected:
    // A programmed camera of `productId` sending the test pattern of a 5 x 1 area.
    void Attach(int32_t productId = 12) {
        mCamera.reset();
        mHead = std::make_unique<OrvelSim::SimulatedHead>(UsbCamera(productId));
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        mCamera = OrvelSim::SimulatedUsbCamera::Attach(mBus, *mHead, options);
        OrvelSim::UsbFrameSettings settings;
        settings.area = {1, 5, 1, 1, 1, 1};
        settings.testPattern = true;
        settings.metadataBlockBytes = 40;
        mCamera->Acquisition().SetSettings(settings);
        Write(UsbFramePlan::kRegisterBoardId, {0});
    }

    void Write(uint8_t reg, std::vector<uint8_t> bytes) {
        mHead->Controller().SetRegister(reg, bytes);
    }

    // The narrow form of the frame grouping registers.
    // Starts a series of two one-frame transfers on a camera attached now and waits until
    // `queuedBytes` of it wait for the host; `queued` is the SDK time then.
    void StartSeriesOfTwoTransfers(std::size_t queuedBytes, uint64_t& queued) {
        Attach();
        Group(1, 2);
        Decode(0xB3);
        OrvelSim::SimulatedUsbDevice& device = mCamera->Device();
        ASSERT_TRUE(OrvelTest::WaitUntil(
            [&] { return device.QueuedInBytes(OrvelUsb::kBulkInEndpoint) >= queuedBytes; }));
        queued = OrvelUtility::SdkClock::Microseconds();
    }

    void Group(uint32_t framesPerTransfer, uint32_t frames) {
        Write(144, {static_cast<uint8_t>(framesPerTransfer >> 8)});
        Write(145, {static_cast<uint8_t>(framesPerTransfer)});
        Write(146, {static_cast<uint8_t>(frames >> 8)});
        Write(147, {static_cast<uint8_t>(frames)});
    }

    uint64_t Id() { return mBus->Describe(mCamera->Device())->id; }

    int Command(uint8_t request, uint16_t value, std::vector<uint8_t>& data, bool in = false) {
        const OrvelSim::UsbControlSetup setup{in ? kVendorIn : kVendorOut, request, value, 0,
                                              static_cast<uint16_t>(data.size())};
        return mBus->Control(Id(), setup, data.empty() ? nullptr : data.data(), 1000);
    }

    void Decode(uint16_t command) {
        std::vector<uint8_t> none;
        ASSERT_EQ(Command(OrvelUsb::Request::kDecodeCmd, command, none), 0);
    }

    // One transfer of an in endpoint (up to `length` bytes); empty on failure.
    std::vector<uint8_t> Read(uint8_t endpoint, uint32_t length = 65536,
                              uint32_t timeoutMs = kReadTimeoutMs) {
        std::vector<uint8_t> data(length);
        const int got = mBus->Transfer(Id(), endpoint, data.data(), length, timeoutMs,
                                       endpoint != OrvelUsb::kBulkInEndpoint);
        data.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return data;
    }

    // Whether the series ends.
    bool SeriesEnds() {
        return OrvelTest::WaitUntil([this] { return !mCamera->Acquisition().IsRunning(); });
    }

    static uint16_t BigEndian16(const std::vector<uint8_t>& bytes, size_t offset) {
        return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
    }

    OrvelTest::ScopedTimeScale mFast{100};
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mBus = std::make_shared<OrvelSim::SimulatedUsbBus>();
    std::unique_ptr<OrvelSim::SimulatedHead> mHead;
    std::shared_ptr<OrvelSim::SimulatedUsbCamera> mCamera;
};

// The threads of the process, by their ids.
std::set<std::string> ProcessThreads() {
    std::set<std::string> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        threads.insert(entry.path().filename().string());
    }
    return threads;
}

// The signals thread `id` of the process blocks (bit n - 1 for signal n).
uint64_t BlockedSignals(const std::string& id) {
    std::ifstream status("/proc/self/task/" + id + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

// A camera attached by a thread that blocks no signal, as the SDK attaches the cameras while it
// loads: its own threads (the acquisition engine, the hold on the clock) block every signal that
// can be blocked, so that a signal meant for the program goes to the thread that waits for it.
TEST_F(UsbFrameEngineTest, CameraThreadsBlockEverySignal) {
    const std::set<std::string> before = ProcessThreads();
    sigset_t none;
    sigemptyset(&none);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &previous), 0);
    Attach();
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    std::vector<std::string> started;
    std::ranges::set_difference(ProcessThreads(), before, std::back_inserter(started));
    ASSERT_GE(started.size(), 2u) << "the engine's thread and the clock hold's";
    for (const std::string& id : started) {
        const uint64_t blocked = BlockedSignals(id);
        // The standard signals; the C library keeps the first real-time ones for itself.
        for (int signal = 1; signal < 32; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) {
                EXPECT_NE(blocked & (uint64_t{1} << (signal - 1)), 0u)
                    << "thread " << id << " lets signal " << signal << " through";
            }
        }
    }
}

// Five frames of 5 big-endian 16-bit pixels, a padding pixel and a 40-byte block (52 bytes), two
// a transfer: 512, 512, and a last transfer of the one frame left, each announced twice on the
// status pipe.
TEST_F(UsbFrameEngineTest, TransfersCarryGroupedFramesFilledTo512Bytes) {
    Attach();
    Group(2, 5);
    Write(UsbFramePlan::kRegisterMetadata, {1});
    Decode(0xB3);
    const std::vector<uint32_t> framesIn{2, 2, 1};
    uint64_t frameCount = 0;
    for (const uint32_t frames : framesIn) {
        EXPECT_EQ(Read(OrvelUsb::kStatusEndpoint), std::vector<uint8_t>{1});
        EXPECT_EQ(Read(OrvelUsb::kStatusEndpoint), std::vector<uint8_t>{1});
        const std::vector<uint8_t> transfer = Read(OrvelUsb::kBulkInEndpoint);
        ASSERT_EQ(transfer.size(), 512u);
        for (uint32_t f = 0; f < frames; ++f) {
            ++frameCount;
            const size_t start = f * 52;
            for (uint32_t k = 0; k < 5; ++k) {
                EXPECT_EQ(BigEndian16(transfer, start + 2 * k), frameCount * 1000 + k);
            }
            EXPECT_EQ(BigEndian16(transfer, start + 10), 0) << "padding pixel";
            TFrameMetadata decoder;
            decoder.SetBlockSize(40);
            decoder.CopyFromFrame(std::span(transfer).subspan(start, 52), 5);
            ASSERT_EQ(decoder.Parse(), TFrameMetadata::kParsed);
            uint64_t count = 0;
            int length = 0;
            decoder.GetValue(FrameMetadataKind::kFrameCount, &count, &length);
            EXPECT_EQ(count, frameCount);
        }
        EXPECT_EQ(transfer[frames * 52], 0) << "fill bytes";
    }
    EXPECT_TRUE(Read(OrvelUsb::kStatusEndpoint, 1, 100).empty()) << "nothing more to announce";
}

// Block 144 holds the frames per transfer under the group flags, block 146 the frames of the
// acquisition; bit-depth code 2 (20 bits) gives 32-bit pixels.
TEST_F(UsbFrameEngineTest, WideGroupingRegistersAndThirtyTwoBitPixels) {
    Attach();
    Write(144, {3, 0, 0, 0xC0});
    Write(146, {3, 0, 0, 0});
    Write(UsbFramePlan::kRegisterBitDepth, {2});
    Decode(0xB3);
    const std::vector<uint8_t> transfer = Read(OrvelUsb::kBulkInEndpoint);
    ASSERT_EQ(transfer.size(), 512u);
    EXPECT_EQ(transfer[20], 0) << "frame 2 starts after 5 pixels of 4 bytes";
    EXPECT_EQ(transfer[23], static_cast<uint8_t>(2000 & 0xFF));
    EXPECT_EQ(transfer[22], static_cast<uint8_t>(2000 >> 8));
    EXPECT_EQ(mCamera->Acquisition().FramesSent(), 3u);
}

TEST_F(UsbFrameEngineTest, EndOfExposurePipeAndEventCountsOfExposureHeads) {
    Attach(17);
    Group(1, 3);
    Decode(0xB3);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(Read(OrvelUsb::kEndOfExposureEndpoint), std::vector<uint8_t>{1});
    }
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    std::vector<uint8_t> counts(6);
    ASSERT_EQ(Command(OrvelUsb::Request::kEventCounts, 0, counts, true), 6);
    EXPECT_EQ(counts, (std::vector<uint8_t>{0, 0, 3, 0, 0, 3}));

    Attach(12);
    Group(1, 1);
    Decode(0xB3);
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    EXPECT_TRUE(Read(OrvelUsb::kEndOfExposureEndpoint, 1, 100).empty());
}

struct StopCase {
    const char* name;
    uint8_t reg;  // 0: DECODE_CMD abort
    uint8_t value;
};

// Every way of stopping the camera ends the series and drops what the host has not read.
TEST_F(UsbFrameEngineTest, AbortStopsTheSeriesAndDropsWhatWasNotRead) {
    const StopCase cases[] = {
        {"abort command", 0, 0},
        {"FX3 abort register", UsbFrameEngine::kRegisterAbort, 1},
        {"sequencer stopped", UsbFrameEngine::kRegisterSequencerRun, 0},
    };
    for (const StopCase& stop : cases) {
        Attach();
        Group(1, 0);
        Decode(0xB3);
        ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u) << stop.name;
        if (stop.reg == 0) {
            Decode(0xA3);
        } else {
            Write(stop.reg, {stop.value});
        }
        EXPECT_TRUE(SeriesEnds()) << stop.name;
        const uint64_t sent = mCamera->Acquisition().FramesSent();
        EXPECT_TRUE(Read(OrvelUsb::kBulkInEndpoint, 512, 200).empty()) << stop.name;
        EXPECT_EQ(mCamera->Acquisition().FramesSent(), sent) << stop.name;
    }
}

// A series that runs until the host stops it exposes as many frames as the stop leaves time for,
// which a busy host changes: the series after it draws the same noise however many that was.
TEST_F(UsbFrameEngineTest, FramesAStoppedSeriesExposedLeaveTheNextSeriesAsItIs) {
    const auto nextSeriesAfter = [this](int framesRead) {
        Attach();
        OrvelSim::UsbFrameSettings settings = mCamera->Acquisition().Settings();
        settings.testPattern = false;
        mCamera->Acquisition().SetSettings(settings);
        Group(1, 0);
        Decode(0xB3);
        for (int read = 0; read < framesRead; ++read) {
            EXPECT_FALSE(Read(OrvelUsb::kBulkInEndpoint).empty()) << framesRead;
        }
        Decode(0xA3);
        EXPECT_TRUE(SeriesEnds()) << framesRead;
        Group(1, 2);
        Decode(0xB3);
        std::vector<uint8_t> frames;
        for (int read = 0; read < 2; ++read) {
            const std::vector<uint8_t> transfer = Read(OrvelUsb::kBulkInEndpoint);
            EXPECT_FALSE(transfer.empty()) << framesRead;
            frames.insert(frames.end(), transfer.begin(), transfer.end());
        }
        return frames;
    };
    const std::vector<uint8_t> afterOne = nextSeriesAfter(1);
    EXPECT_EQ(nextSeriesAfter(6), afterOne);
}

TEST_F(UsbFrameEngineTest, MetadataFrameCountRunsOnUntilItIsReset) {
    Attach();
    Write(UsbFramePlan::kRegisterMetadata, {1});
    Group(1, 2);
    Decode(0xB3);
    Read(OrvelUsb::kBulkInEndpoint);
    Read(OrvelUsb::kBulkInEndpoint);
    EXPECT_EQ(mCamera->Acquisition().FrameCount(), 2u);
    ASSERT_TRUE(SeriesEnds());
    Decode(0xB3);
    Read(OrvelUsb::kBulkInEndpoint);
    Read(OrvelUsb::kBulkInEndpoint);
    EXPECT_EQ(mCamera->Acquisition().FrameCount(), 4u);
    ASSERT_TRUE(SeriesEnds());
    Write(UsbFramePlan::kRegisterMetadata, {0x81});
    Write(UsbFramePlan::kRegisterMetadata, {0x01});
    Group(1, 1);
    Decode(0xB3);
    Read(OrvelUsb::kBulkInEndpoint);
    EXPECT_EQ(mCamera->Acquisition().FrameCount(), 1u) << "the reset starts the count again";
}

TEST_F(UsbFrameEngineTest, LostFramesAreCountedButNeverSent) {
    Attach();
    mHead->Faults().framesLost = 2;
    Group(2, 4);
    Decode(0xB3);
    const std::vector<uint8_t> transfer = Read(OrvelUsb::kBulkInEndpoint);
    ASSERT_EQ(transfer.size(), 512u);
    EXPECT_EQ(BigEndian16(transfer, 0), 3000) << "frames 1 and 2 were lost";
    EXPECT_EQ(BigEndian16(transfer, 10), 4000);
    EXPECT_EQ(mCamera->Acquisition().FramesSent(), 2u);
}

// The host reads a series' last transfer and at once starts the next series while the engine's
// thread has not yet come back from the ended one (held there): the start begins the next
// series instead of being taken for a start of the running one and lost.
TEST_F(UsbFrameEngineTest, AStartRightAfterTheLastTransferBeginsTheNextSeries) {
    Attach();
    Group(1, 1);
    std::atomic<bool> atSeriesEnd{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    mCamera->Acquisition().SetSeriesEndHook([&] {
        atSeriesEnd = true;
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
    });
    // The engine's thread goes on whatever the test's outcome.
    const TScopeGuard release([&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    });
    Decode(0xB3);
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return atSeriesEnd.load(); }));
    mCamera->Acquisition().SetSeriesEndHook(nullptr);
    Decode(0xB3);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u) << "the second start was lost";
    EXPECT_TRUE(SeriesEnds());
    EXPECT_EQ(mCamera->Acquisition().SeriesStarted(), 2u);
}

TEST_F(UsbFrameEngineTest, UsbTimeOutsHoldTheDataBack) {
    Attach();
    mHead->Faults().usbTimeout = true;
    Group(1, 1);
    mCamera->Acquisition().OnDecodeCommand(0xB3);
    EXPECT_TRUE(Read(OrvelUsb::kBulkInEndpoint, 512, 200).empty());
    mHead->Faults().usbTimeout = false;
    EXPECT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
}

// A camera that cannot keep up with its clock (a machine too busy; here a clock a million times
// fast) holds the clock back: while it owes frames, SDK time runs at most the governor's leeway
// past the frame being made. Frames of 1 ms; k frames sent before a reading t1 means t1 is at
// least k ms past the series' origin.
TEST_F(UsbFrameEngineTest, TheClockWaitsForTheFramesTheCameraOwes) {
    constexpr uint64_t kFrames = 2000;
    constexpr uint64_t kFrameMicroseconds = 1000;
    Attach();
    Group(1, kFrames);
    const OrvelTest::ScopedTimeScale tooFast(1e6);
    Decode(0xB3);
    UsbFrameEngine& engine = mCamera->Acquisition();
    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return engine.FramesSent() > 0; }));
    const uint64_t sentFirst = engine.FramesSent();
    const uint64_t first = OrvelUtility::SdkClock::Microseconds();
    uint64_t furthestAhead = 0;
    ASSERT_TRUE(OrvelTest::WaitUntil([&] {
        while (!Read(OrvelUsb::kBulkInEndpoint, 512, 1).empty()) {
        }  // the host takes in what came, so that no unread transfer holds the clock
        const uint64_t now = OrvelUtility::SdkClock::Microseconds();
        const uint64_t sent = engine.FramesSent();
        if (sent < kFrames) {
            const uint64_t owedBy = first + (sent + 1 - sentFirst) * kFrameMicroseconds;
            furthestAhead = std::max(furthestAhead, now > owedBy ? now - owedBy : 0);
        }
        return sent == kFrames;
    }));
    EXPECT_LE(furthestAhead, OrvelSim::FrameClockGovernor::kLeewayMicroseconds);
}

// The engine's thread takes a start when it next runs, on a loaded machine (or after reading a long
// program) long after the host sent it. Here the thread is held while it plans the series (as it
// reads the head's bit depth) for twenty seconds of the fixture's clock, four times the host's
// grace for a transfer: the clock stays at the start meanwhile, so that no time the host gives
// its first frame runs out on a camera that has not begun, and the series then comes as planned.
TEST_F(UsbFrameEngineTest, TheClockStaysAtTheStartUntilTheSeriesBegins) {
    constexpr uint32_t kHeldMs = 200;  // real time
    using OrvelUtility::SdkClock;
    Attach();
    Group(1, 1);
    std::atomic<bool> planning{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    mHead->Controller().SetReadHook(UsbFramePlan::kRegisterBitDepth,
                                    [&](const OrvelSim::RegisterMapDevice::Bytes& stored) {
                                        planning = true;
                                        std::unique_lock lock(mutex);
                                        changed.wait(lock, [&] { return released; });
                                        return stored;
                                    });
    // The engine's thread goes on whatever the test's outcome.
    const TScopeGuard releaseAnyway(release);
    Decode(0xB3);
    const uint64_t started = SdkClock::Microseconds();
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([&] { return planning.load(); }));
    SdkClock::SleepRealTime(kHeldMs);
    EXPECT_LE(SdkClock::Microseconds(), started) << "the clock ran while the camera had not begun";
    release();
    EXPECT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    EXPECT_TRUE(SeriesEnds());
    mHead->Controller().SetReadHook(UsbFramePlan::kRegisterBitDepth, nullptr);
}

// The host's grace for a transfer is five seconds of SDK time; here the test, as a host held back
// by load, reads two transfers late, each after sleeping many times the grace in real time at the
// fixture's clock. While a transfer is unread the clock stays within a second of its queueing,
// the hold passes to the next unread transfer, and it lifts once the host has read them all.
TEST_F(UsbFrameEngineTest, UnreadTransfersHoldTheClockWithinTheHostsGrace) {
    constexpr uint64_t kGraceMicroseconds = 5'000'000;
    constexpr uint32_t kLateMs = 200;  // real time: 20 s of SDK time at the fixture's clock
    using OrvelUtility::SdkClock;
    uint64_t queued = 0;
    ASSERT_NO_FATAL_FAILURE(StartSeriesOfTwoTransfers(1024, queued));

    SdkClock::SleepRealTime(kLateMs);
    EXPECT_LT(SdkClock::Microseconds(), queued + kGraceMicroseconds) << "first transfer unread";
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    SdkClock::SleepRealTime(kLateMs);
    EXPECT_LT(SdkClock::Microseconds(), queued + kGraceMicroseconds) << "second transfer unread";
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);

    EXPECT_TRUE(OrvelTest::WaitUntil([&] {
        return SdkClock::Microseconds() > queued + 2 * kGraceMicroseconds;
    })) << "the clock runs on once the host has read everything";
}

// A host that never reads (a camera left running by a test that has stopped reading) holds the
// clock for a bounded real time only: after it the clock runs on, and the transfers that keep
// coming do not hold it again while none of them is read.
TEST_F(UsbFrameEngineTest, AHostThatNeverReadsHoldsTheClockOnlyForABoundedTime) {
    constexpr uint64_t kHalfMinuteMicroseconds = 30'000'000;
    using OrvelUtility::SdkClock;
    Attach();
    Group(1, 0);
    Decode(0xB3);
    OrvelSim::SimulatedUsbDevice& device = mCamera->Device();
    ASSERT_TRUE(
        OrvelTest::WaitUntil([&] { return device.QueuedInBytes(OrvelUsb::kBulkInEndpoint) > 0; }));
    const uint64_t queued = SdkClock::Microseconds();
    EXPECT_TRUE(OrvelTest::WaitUntil(
        [&] { return SdkClock::Microseconds() > queued + kHalfMinuteMicroseconds; }));
    EXPECT_GT(mCamera->Acquisition().FramesSent(), 1000u) << "frames of 1 ms went on coming";
    Decode(0xA3);
}

// A camera whose cable comes out holds no one's time: the transfer it had queued is gone with the
// cable, and the hold for it lifts with the unplug, not at the bound of a host that stopped
// reading. The test, as another camera's host, sleeps many times the grace in real time after
// the unplug and finds the clock gone on.
TEST_F(UsbFrameEngineTest, AnUnpluggedCamerasUnreadTransferHoldsTheClockNoLonger) {
    constexpr uint64_t kGraceMicroseconds = 5'000'000;
    constexpr uint32_t kLateMs = 200;  // real time: 20 s of SDK time at the fixture's clock
    using OrvelUtility::SdkClock;
    uint64_t queued = 0;
    ASSERT_NO_FATAL_FAILURE(StartSeriesOfTwoTransfers(512, queued));

    mCamera->Unplug();
    SdkClock::SleepRealTime(kLateMs);
    EXPECT_GT(SdkClock::Microseconds(), queued + kGraceMicroseconds)
        << "the gone camera's transfer held the clock";
    EXPECT_TRUE(SeriesEnds());
}

// The cable that FaultUsbUnplugAfterFrames pulls goes back in FaultUsbReplugAfterMs of camera time
// later: soon, a link that comes back while the host still reads its series; late, a replug after
// it gave up. The camera is back at its place, with its firmware or (power lost) as an unprogrammed
// controller, and the cable came out once: the next series runs to its end.
struct ReplugCase {
    const char* name;
    int32_t afterMs;
    bool powerLost;
};

class UsbCameraReplug : public UsbFrameEngineTest,
                        public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(UsbCameraReplug, TheCableGoesBackInAtItsPlaceOnceItsTimeHasCome) {
    const ReplugCase& c = GetParam();
    Attach();
    const OrvelSim::UsbDeviceDescription before = *mBus->Describe(mCamera->Device());
    mHead->Faults().usbUnplugAfterFrames = 2;
    mHead->Faults().usbReplugAfterMs = c.afterMs;
    mHead->Faults().usbReplugPowerLost = c.powerLost;
    Group(1, 0);
    Decode(0xB3);
    // The host reads what reaches it before the cable comes out (the unplug drops the rest).
    std::vector<uint8_t> data(512);
    int result = 0;
    while ((result = mBus->Transfer(before.id, OrvelUsb::kBulkInEndpoint, data.data(), 512,
                                    kReadTimeoutMs, false)) > 0) {
    }
    EXPECT_EQ(result, -ENODEV);

    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return mCamera->IsPluggedIn(); }));
    const auto after = mBus->Describe(mCamera->Device());
    ASSERT_TRUE(after);
    EXPECT_NE(after->id, before.id);
    EXPECT_EQ(after->busNumber, before.busNumber);
    EXPECT_EQ(after->portPath, before.portPath);
    if (c.powerLost) {
        EXPECT_EQ(mCamera->Program(), OrvelSim::UsbControllerProgram::BootLoader);
        EXPECT_EQ(after->vendorId, OrvelUsb::kCypressVendorId);
        return;
    }
    EXPECT_EQ(mCamera->Program(), OrvelSim::UsbControllerProgram::CameraFirmware);
    ASSERT_TRUE(SeriesEnds());
    Group(1, 4);
    Decode(0xB3);
    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_EQ(Read(OrvelUsb::kBulkInEndpoint, 512).size(), 512u) << "frame " << frame;
    }
    EXPECT_TRUE(SeriesEnds());
    EXPECT_TRUE(mCamera->IsPluggedIn());
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbCameraReplug,
                         ::testing::Values(ReplugCase{"ALinkThatComesBack", 3, false},
                                           ReplugCase{"AfterTheSeries", 2000, false},
                                           ReplugCase{"AfterTheSeriesWithoutPower", 2000, true}),
                         [](const ::testing::TestParamInfo<ReplugCase>& info) {
                             return info.param.name;
                         });

// A replug not yet due when the camera goes never comes: its thread ends with the camera, and the
// camera stays out meanwhile.
TEST_F(UsbFrameEngineTest, AReplugNotYetDueEndsWithTheCamera) {
    Attach();
    mHead->Faults().usbUnplugAfterFrames = 1;
    mHead->Faults().usbReplugAfterMs = std::numeric_limits<int32_t>::max();
    Group(1, 0);
    Decode(0xB3);
    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return !mCamera->IsPluggedIn(); }));
    OrvelUtility::SdkClock::Sleep(5000);
    EXPECT_FALSE(mCamera->IsPluggedIn());
    mCamera.reset();
}

// A host may let the camera go as soon as it finds the cable out: the engine's thread that pulled
// the cable is still in the camera then, and the camera ends it before it takes down what it uses.
TEST_F(UsbFrameEngineTest, TheCameraMayGoAsSoonAsItsHostFindsTheCableOut) {
    Attach();
    const uint64_t id = Id();
    mHead->Faults().usbUnplugAfterFrames = 1;
    Group(1, 0);
    Decode(0xB3);
    std::vector<uint8_t> data(512);
    int result = 0;
    while ((result = mBus->Transfer(id, OrvelUsb::kBulkInEndpoint, data.data(), 512, kReadTimeoutMs,
                                    false)) > 0) {
    }
    EXPECT_EQ(result, -ENODEV);
    mCamera.reset();
}

TEST_F(UsbFrameEngineTest, StopCommandAnswersWaitingStatusReads) {
    Attach();
    std::vector<uint8_t> stop{1};
    ASSERT_EQ(Command(OrvelUsb::Request::kUsrCmd, 0, stop), 1);
    EXPECT_EQ(Read(OrvelUsb::kStatusEndpoint, 1, 100), std::vector<uint8_t>{0});
    EXPECT_EQ(Read(OrvelUsb::kEndOfExposureEndpoint, 1, 100), std::vector<uint8_t>{0});
}

// Without the test pattern the frames come from the head's sensor: bias and read noise in the
// dark, within the converter's range.
TEST_F(UsbFrameEngineTest, FramesComeFromTheSensor) {
    Attach();
    OrvelSim::UsbFrameSettings settings = mCamera->Acquisition().Settings();
    settings.testPattern = false;
    settings.area = {1, 64, 1, 4, 1, 1};
    mCamera->Acquisition().SetSettings(settings);
    Group(1, 1);
    Decode(0xB3);
    const std::vector<uint8_t> transfer = Read(OrvelUsb::kBulkInEndpoint);
    ASSERT_EQ(transfer.size(), 512u);
    const double bias = mHead->Sensor().Parameters().biasCounts;
    double sum = 0;
    for (size_t k = 0; k < 256; ++k) {
        const uint16_t pixel = BigEndian16(transfer, 2 * k);
        EXPECT_LE(pixel, mHead->Sensor().AdcMaximum());
        sum += pixel;
    }
    EXPECT_NEAR(sum / 256, bias, 0.2 * bias);
}

// The host loads the head's sequencer over the bus: the whole image after 0x1B := 0, bracketed by
// sequencer control writes.
void LoadProgram(OrvelSim::SimulatedHead& head, const std::vector<uint8_t>& image) {
    OrvelSim::I2CBus& bus = head.Bus();
    const uint8_t control = SequencerMemory::kControlDevice;
    ASSERT_EQ(bus.Write(control, std::vector<uint8_t>{SequencerMemory::kSequencerControl, 0}),
              OrvelSim::I2CResult::Ack);
    ASSERT_EQ(bus.Write(control, std::vector<uint8_t>{SequencerMemory::kMemoryAddress, 0}),
              OrvelSim::I2CResult::Ack);
    ASSERT_EQ(bus.Write(control, image), OrvelSim::I2CResult::Ack);
    ASSERT_EQ(bus.Write(control, std::vector<uint8_t>{SequencerMemory::kSequencerControl, 1}),
              OrvelSim::I2CResult::Ack);
}

bool SameArea(const OrvelSim::FrameGeometry& a, const OrvelSim::FrameGeometry& b) {
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top &&
           a.horizontalBin == b.horizontalBin && a.verticalBin == b.verticalBin;
}

// Without a program the frames have the settings' area; once the host loaded one, its first
// frame's area (columns 4-12 and rows 3-6 in bins of 3 x 2: 6 pixels) at its frame's pace.
TEST_F(UsbFrameEngineTest, FramesTakeTheLoadedProgramsAreaAndPaceElseTheSettings) {
    Attach();
    EXPECT_EQ(OrvelSim::SequencerRecorder::InstallOn(mHead->Bus()).get(), &mCamera->Sequencer())
        << "one recorder for every reader";
    Group(1, 2);
    Decode(0xB3);
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    ASSERT_EQ(Read(OrvelUsb::kBulkInEndpoint).size(), 512u);
    ASSERT_TRUE(SeriesEnds());
    auto frames = mCamera->Acquisition().Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(SameArea(frames[0].area, {1, 5, 1, 1, 1, 1}));
    EXPECT_EQ(frames[1].microseconds - frames[0].microseconds, 1000u);

    const auto program = OrvelTest::BuildBinnedReadout({.skippedRows = 2,
                                                        .verticalBin = 2,
                                                        .leftColumn = 4,
                                                        .horizontalBin = 3,
                                                        .bins = 3,
                                                        .rowsOfBins = 2,
                                                        .exposureUnits = 20000});
    LoadProgram(*mHead, program.image);
    const auto frame = OrvelSim::SequencerFrameReader::Read(OrvelSim::SequencerWalk(program.image),
                                                            mHead->Sensor().Parameters().width,
                                                            mHead->Sensor().Parameters().height);
    ASSERT_TRUE(frame.has_value());
    Group(2, 2);
    Decode(0xB3);
    const std::vector<uint8_t> transfer = Read(OrvelUsb::kBulkInEndpoint);
    ASSERT_EQ(transfer.size(), 512u);
    // The frame count runs on from the first series: frames 3 and 4 of six pixels each.
    EXPECT_EQ(BigEndian16(transfer, 10), 3005) << "six pixels of frame 3";
    EXPECT_EQ(BigEndian16(transfer, 12), 4000) << "frame 4 follows them";
    ASSERT_TRUE(SeriesEnds());
    frames = mCamera->Acquisition().Frames();
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& record : frames) {
        EXPECT_TRUE(SameArea(record.area, {4, 12, 3, 6, 3, 2})) << record.counter;
        EXPECT_EQ(record.pixels, 6u) << record.counter;
    }
    EXPECT_EQ(frames[1].microseconds - frames[0].microseconds,
              static_cast<uint64_t>(std::ceil(frame->PeriodMicroseconds())));
    EXPECT_GT(frame->PeriodMicroseconds(), 1000.0) << "20000 exposure units of 2 clocks";

    // Without power the head forgets its program.
    mCamera->Replug(true);
    EXPECT_EQ(mCamera->Sequencer().Image(), std::vector<uint8_t>(SequencerMemory::kImageSize, 0));
}

struct BlockCase {
    uint32_t blockBytes;
    uint16_t version;
    uint16_t missedTriggers;
    int irigLength;
};

// What a block carries follows from its size; the SDK's decoder reads every one of them.
TEST(UsbMetadataBlock, ContentFollowsTheBlockSize) {
    OrvelSim::UsbFrameMetadata metadata;
    metadata.tickCount = 0x0102030405060708;
    metadata.frameCount = 7;
    metadata.missedTriggers = 3;
    metadata.irig[0] = 0xAA;
    const BlockCase cases[] = {{40, 0, 0, 0}, {72, 1, 0, 0}, {82, 4, 3, 0}, {96, 1, 0, 16}};
    for (const BlockCase& blockCase : cases) {
        const std::vector<uint8_t> block =
            OrvelSim::BuildUsbMetadataBlock(blockCase.blockBytes, metadata);
        ASSERT_EQ(block.size(), blockCase.blockBytes);
        TFrameMetadata decoder;
        decoder.SetBlockSize(blockCase.blockBytes);
        decoder.CopyFromFrame(block, 0);
        ASSERT_EQ(decoder.Parse(), TFrameMetadata::kParsed) << blockCase.blockBytes;
        int length = 0;
        uint64_t tick = 0;
        uint16_t version = 0;
        uint16_t missed = 0;
        decoder.GetValue(FrameMetadataKind::kTickCount, &tick, &length);
        EXPECT_EQ(tick, metadata.tickCount);
        decoder.GetValue(FrameMetadataKind::kVersion, &version, &length);
        EXPECT_EQ(version, blockCase.version) << blockCase.blockBytes;
        decoder.GetValue(FrameMetadataKind::kMissedTriggerCount, &missed, &length);
        EXPECT_EQ(missed, blockCase.missedTriggers) << blockCase.blockBytes;
        std::array<uint8_t, 16> irig{};
        decoder.GetIrig(FrameMetadataKind::kIrig, irig, &length);
        EXPECT_EQ(length, blockCase.irigLength) << blockCase.blockBytes;
    }
}

}  // namespace
