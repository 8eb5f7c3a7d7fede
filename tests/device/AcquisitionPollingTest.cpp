// State, progress and the last frame counter read from another thread while PCI and USB
// acquisitions run against the simulator, end by themselves and are aborted: within a run every
// value a poller sees only moves forward, and nothing changes once an abort has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PciMailboxHost.h"
#include "PciSimulation.h"
#include "UsbAcquisitionSimulation.h"
#include "device/SharedWord.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

using OrvelTest::WaitUntil;

constexpr int32_t kAcquiringState = 3;

// One reading of the three queries.
struct Reading {
    int32_t state = 0;
    int32_t imagesCompleted = 0;
    int32_t framesIntoImage = 0;
    uint32_t lastFrameCounter = 0;
};

Reading Read(Device& device) {
    Reading reading;
    device.GetAcquisitionState(reading.state);
    device.GetAcquisitionProgress(reading.framesIntoImage, reading.imagesCompleted);
    device.GetLastFrameCounter(reading.lastFrameCounter);
    return reading;
}

// Polls one run of `device` on a thread of its own from construction to Stop, and notes every
// value that went back: progress (images, then frames into the image), the frame counter, and
// the acquiring state once it was left.
class RunPoller {
public:
    explicit RunPoller(Device& device) : mDevice(device), mThread([this] { Poll(); }) {}
    ~RunPoller() { Stop(); }
    RunPoller(const RunPoller&) = delete;
    RunPoller& operator=(const RunPoller&) = delete;

    void Stop() {
        mStopping = true;
        if (mThread.joinable()) {
            mThread.join();
        }
    }

    // After Stop.
    const std::vector<std::string>& Backward() const { return mBackward; }
    // Any time.
    uint32_t ReadingsWhileAcquiring() const { return mAcquiringReadings.load(); }

private:
    void Poll() {
        Reading last;
        bool first = true;
        bool stateLeft = false;
        while (!mStopping) {
            const Reading now = Read(mDevice);
            if (!first) {
                Compare(last, now, stateLeft);
            }
            if (now.state == kAcquiringState) {
                ++mAcquiringReadings;
            } else {
                stateLeft = true;
            }
            last = now;
            first = false;
            SleepMilliseconds(1);
        }
    }

    void Compare(const Reading& before, const Reading& now, bool stateLeft) {
        const std::pair progressBefore{before.imagesCompleted, before.framesIntoImage};
        const std::pair progressNow{now.imagesCompleted, now.framesIntoImage};
        if (progressNow < progressBefore) {
            Note("progress", before.imagesCompleted, before.framesIntoImage, now.imagesCompleted,
                 now.framesIntoImage);
        }
        if (now.lastFrameCounter < before.lastFrameCounter) {
            Note("frame counter", before.lastFrameCounter, 0, now.lastFrameCounter, 0);
        }
        if (stateLeft && now.state == kAcquiringState) {
            Note("state", before.state, 0, now.state, 0);
        }
    }

    void Note(const char* what, int64_t first, int64_t second, int64_t thenFirst,
              int64_t thenSecond) {
        std::ostringstream text;
        text << what << " went from " << first << "/" << second << " to " << thenFirst << "/"
             << thenSecond;
        mBackward.push_back(text.str());
    }

    Device& mDevice;
    std::atomic<bool> mStopping{false};
    std::vector<std::string> mBackward;
    std::atomic<uint32_t> mAcquiringReadings{0};
    std::thread mThread;
};

void ExpectForwardOnly(RunPoller& poller) {
    poller.Stop();
    EXPECT_TRUE(poller.Backward().empty()) << ::testing::PrintToString(poller.Backward());
}

// After an abort has returned, a while later the device reports exactly the same.
void ExpectNothingAfterTheAbort(Device& device, uint32_t pauseMs) {
    const Reading right = Read(device);
    SleepMilliseconds(pauseMs);
    const Reading later = Read(device);
    EXPECT_NE(right.state, kAcquiringState);
    EXPECT_EQ(later.state, right.state);
    EXPECT_EQ(later.imagesCompleted, right.imagesCompleted);
    EXPECT_EQ(later.framesIntoImage, right.framesIntoImage);
    EXPECT_EQ(later.lastFrameCounter, right.lastFrameCounter);
}

bool Acquiring() {
    return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) != 0;
}

int32_t ImagesCompleted(Device& device) {
    return Read(device).imagesCompleted;
}

// The last frame counter is the last frame event's, so a new run shows the run before's until
// its first frame comes; each run starts from 0 here, so a poller sees this run's counters only.
void ForgetLastFrameCounter() {
    OrvelDevice::StoreShared(OrvelDevice::Words(0).lastFrameCounter, 0u);
}

// ---- PCI ----

constexpr uint32_t kPciRingFrames = 8;

class PciAcquisitionPolling : public OrvelTest::PciCardTest {
protected:
    // A device with its event handler, frames of `exposureMs` into a ring of kPciRingFrames.
    DevicePCI& Prepare(uint32_t exposureMs) {
        Attach({0});
        DevicePCI& device = OpenDevice(0);
        device.StartEventThread();
        std::vector<uint32_t> block(30, 0);
        block[5] = exposureMs;
        block[18] = 1000;
        block[27] = kPixels;
        OrvelTest::PciMailboxHost host(device);
        EXPECT_EQ(host.Run({7, 120, 0, 0}, block).result, 20002u);
        uint32_t* ring = nullptr;
        device.Allocate(ring, kPixels * kPciRingFrames);
        EXPECT_NE(ring, nullptr);
        return device;
    }

    static constexpr uint32_t kPixels = 32 * 16;
};

TEST_F(PciAcquisitionPolling, ASeriesSeenFromAnotherThreadOnlyMovesForwardToItsEnd) {
    DevicePCI& device = Prepare(/*exposureMs=*/1);
    ASSERT_TRUE(WaitUntil([&] {
        EXPECT_EQ(device.SetAcquisitionParameters({2, 30, 3, 1, kPciRingFrames, 0, 1, 0}), 20002u);
        ForgetLastFrameCounter();
        EXPECT_EQ(device.StartAcquisition(), 20002u);
        RunPoller poller(device);
        EXPECT_TRUE(WaitUntil([] { return !Acquiring(); })) << "the last frames never came";
        device.WaitForEventHandler();
        SleepMilliseconds(5);
        ExpectForwardOnly(poller);
        return poller.ReadingsWhileAcquiring() > 0;
    })) << "the poller never ran during a series";
    const Reading end = Read(device);
    EXPECT_EQ(end.imagesCompleted, 30);
    EXPECT_EQ(end.lastFrameCounter, 60u);
}

TEST_F(PciAcquisitionPolling, AnAbortedRunOnlyMovesForwardAndReportsNothingAfterTheAbort) {
    DevicePCI& device = Prepare(/*exposureMs=*/2);
    ASSERT_EQ(device.SetAcquisitionParameters({2, 100000, 3, 1, kPciRingFrames, 0, 1, 0}), 20002u);
    for (int run = 0; run < 2; ++run) {
        ForgetLastFrameCounter();
        ASSERT_EQ(device.StartAcquisition(), 20002u);
        RunPoller poller(device);
        ASSERT_TRUE(WaitUntil([&] {
            return ImagesCompleted(device) >= 3 && poller.ReadingsWhileAcquiring() >= 3;
        })) << "run "
            << run;
        EXPECT_EQ(device.AbortAcquisition(), 20002u);
        SleepMilliseconds(5);
        ExpectForwardOnly(poller);
        ExpectNothingAfterTheAbort(device, 20);
    }
}

// ---- USB ----

// A frame listener that keeps the event handler busy with each report for a while, so that an
// abort comes while the handler is in the middle of one.
class SlowFrameListener final : public TCircularBuffer {
public:
    void Update(uint32_t /*count*/) override { SleepMilliseconds(20); }
    bool IsValid() override { return true; }
    void Reset() override {}
    uint32_t GetCapacity() override { return 0; }
    uint32_t GetFramesPerImage() override { return 1; }
};

// Slower than the fixture's clock, so that a series lasts long enough to be watched.
class UsbAcquisitionPolling : public OrvelTest::UsbAcquisitionTest {
protected:
    OrvelTest::ScopedTimeScale mWatchable{5};
    SlowFrameListener mSlowListener;  // outlives the device, which the fixture's TearDown closes
};

TEST_F(UsbAcquisitionPolling, ASeriesSeenFromAnotherThreadOnlyMovesForwardToItsEnd) {
    OpenCamera();
    ASSERT_TRUE(WaitUntil([this] {
        Prepare({.framesPerImage = 2, .images = 40});
        ForgetLastFrameCounter();
        EXPECT_EQ(Device().StartAcquisition(), kSuccess);
        RunPoller poller(Device());
        EXPECT_TRUE(WaitUntil([this] { return State() == 1; })) << "the series did not end";
        SleepMilliseconds(5);
        ExpectForwardOnly(poller);
        return poller.ReadingsWhileAcquiring() > 0;
    })) << "the poller never ran during a series";
    const Reading end = Read(Device());
    EXPECT_EQ(end.imagesCompleted, 40);
    EXPECT_EQ(end.lastFrameCounter, 40u);
}

// Each abort comes while the handler reports frames and is followed at once by new parameters and
// a new start, as an application does: the handler must not report the stopped run into the next.
TEST_F(UsbAcquisitionPolling, AnAbortedRunOnlyMovesForwardAndReportsNothingAfterTheAbort) {
    OpenCamera();
    for (uint32_t run = 0; run < 3; ++run) {
        Prepare({.framesPerImage = 2 + run, .mode = 5, .framesPerTransfer = 2});
        Device().SetFrameListener(&mSlowListener);
        ForgetLastFrameCounter();
        ASSERT_EQ(Device().StartAcquisition(), kSuccess);
        RunPoller poller(Device());
        ASSERT_TRUE(WaitUntil([&] {
            return ImagesCompleted(Device()) >= 5 && poller.ReadingsWhileAcquiring() >= 3;
        })) << "run "
            << run;
        EXPECT_EQ(Device().AbortAcquisition(), kSuccess);
        SleepMilliseconds(5);
        ExpectForwardOnly(poller);
        ExpectNothingAfterTheAbort(Device(), 50);
    }
}

}  // namespace
