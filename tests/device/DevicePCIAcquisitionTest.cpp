// The PCI camera device's acquisition side against simulated cards: the acquisition memory and
// its limits, the DMA target, the driver's buffer mapping and page lists, and whole acquisitions
// with the event handler: frames in the ring, status records, events, time stamps, abort, faults.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <thread>

#include "PciMailboxHost.h"
#include "PciSimulation.h"
#include "device/DevicePCIControlCodes.h"
#include "device/DeviceTables.h"
#include "device/EventHandlerCallBound.h"
#include "device/SharedWord.h"
#include "sim/head/FrameClockGovernor.h"
#include "support/ForkedChild.h"
#include "support/HeldDriverRequest.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

namespace Request = OrvelDevice::PCIRequest;
using OrvelSim::PciRequestFault;
using OrvelTest::PciCardTest;

constexpr uint32_t kMiB = 1048576;
constexpr uint32_t kSentinel = 0xFFFFFFFFu;
constexpr uint32_t kFramePixels = 32 * 16;  // the whole sensor of OrvelTest::PciCamera
constexpr uint32_t kRingFrames = 8;

template <class Predicate>
bool WaitUntil(Predicate done, uint32_t milliseconds = 10000) {
    for (uint32_t waited = 0; waited < milliseconds; ++waited) {
        if (done()) {
            return true;
        }
        SleepMilliseconds(1);
    }
    return done();
}

OrvelUtility::TWaitHandle NewEvent() {
    return std::make_shared<OrvelUtility::TWaitableSignal>(/*manualReset=*/true, false);
}

// A device with its event handler running, its memory registered as a ring of kRingFrames frames,
// and the head programmed for frames of `pixels` taking `exposureMs` each.
class PciAcquisitionTest : public PciCardTest {
protected:
    DevicePCI& Prepare(uint32_t exposureMs = 0, uint32_t pixels = kFramePixels) {
        if (mCameras.empty()) {
            Attach({0});
        } else {
            AttachCameras(mCameras);
        }
        DevicePCI& device = OpenDevice(0);
        device.StartEventThread();
        std::vector<uint32_t> block(30, 0);
        block[5] = exposureMs;
        block[18] = 1000;
        block[27] = pixels;
        OrvelTest::PciMailboxHost host(device);
        EXPECT_EQ(host.Run({7, 120, 0, 0}, block).result, 20002u);
        mPixels = pixels;
        device.Allocate(mRing, pixels * kRingFrames);
        EXPECT_NE(mRing, nullptr);
        if (mRing != nullptr) {
            std::fill_n(mRing, pixels * kRingFrames, kSentinel);
        }
        device.SetFrameListener(&mListener);
        return device;
    }

    // Starts a series of `images` of `framesPerImage` in acquisition mode `mode` and waits for its
    // last frames.
    void RunSeries(DevicePCI& device, uint32_t images, uint32_t framesPerImage = 1,
                   uint32_t mode = 3) {
        ASSERT_EQ(device.SetAcquisitionParameters(
                      {framesPerImage, images, mode, 1, kRingFrames, 0, 1, 0}),
                  20002u);
        ASSERT_EQ(device.StartAcquisition(), 20002u);
        ASSERT_TRUE(WaitUntil([] {
            return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) == 0;
        })) << "the last frames never came";
        device.WaitForEventHandler();
    }

    // A series of `images` of `framesPerImage` into 16-bit memory of two image slots; the memory
    // once the last frames came, or null.
    const uint16_t* RunSixteenBitSeries(uint32_t framesPerImage, uint32_t images) {
        Attach({0});
        DevicePCI& device = OpenDevice(0);
        device.StartEventThread();
        uint16_t* ring = nullptr;
        device.Allocate(ring, kFramePixels * 2);
        if (ring == nullptr || !Card().Target().has_value()) {
            ADD_FAILURE() << "no 16-bit memory";
            return nullptr;
        }
        EXPECT_EQ(Card().Target()->bytesPerElement, 2u);
        std::fill_n(ring, kFramePixels * 2, uint16_t{0xFFFF});
        EXPECT_EQ(device.SetAcquisitionParameters({framesPerImage, images, 3, 1, 2, 0, 1, 0}),
                  20002u);
        EXPECT_EQ(device.StartAcquisition(), 20002u);
        const bool ended =
            WaitUntil([] { return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) == 0; });
        EXPECT_TRUE(ended) << "the last frames never came";
        return ended ? ring : nullptr;
    }

    std::span<const uint32_t> Frame(uint32_t slot) const {
        return {mRing + uint64_t{slot} * mPixels, mPixels};
    }

    static double Mean(std::span<const uint32_t> pixels) {
        return std::accumulate(pixels.begin(), pixels.end(), 0.0) / pixels.size();
    }

    std::vector<OrvelSim::CameraDescription> mCameras;
    uint32_t* mRing = nullptr;
    uint32_t mPixels = 0;
    OrvelTest::RecordingCircularBuffer mListener;
};

TEST_F(PciAcquisitionTest, EveryFrameOfTheSeriesArrivesInTheRingWithItsReports) {
    DevicePCI& device = Prepare();
    const OrvelUtility::TWaitHandle driverEvent = NewEvent();
    ASSERT_EQ(device.SetDriverEvent(driverEvent), 20002u);
    OrvelUtility::TOrvelEvent frameDone(true, false);
    EXPECT_TRUE(device.SetFrameDoneEvent(&frameDone));

    RunSeries(device, 5);

    for (uint32_t slot = 0; slot < 5; ++slot) {
        const double mean = Mean(Frame(slot));
        EXPECT_GT(mean, 300.0) << "frame " << slot << " holds the sensor's bias";
        EXPECT_LT(mean, 800.0) << "frame " << slot;
    }
    EXPECT_TRUE(std::all_of(Frame(5).begin(), Frame(7).end(), [](uint32_t p) {
        return p == kSentinel;
    })) << "nothing beyond the series was written";
    EXPECT_EQ(mListener.lastCount, 5u);
    uint32_t counter = 0;
    EXPECT_EQ(device.GetLastFrameCounter(counter), 20002u);
    EXPECT_EQ(counter, 5u);
    int32_t framesIntoImage = -1;
    int32_t imagesCompleted = -1;
    device.GetAcquisitionProgress(framesIntoImage, imagesCompleted);
    EXPECT_EQ(imagesCompleted, 5);
    EXPECT_EQ(framesIntoImage, 0);
    EXPECT_TRUE(driverEvent->Wait(0));
    EXPECT_TRUE(frameDone.Wait(0));

    EXPECT_GE(Card().RequestCount(Request::kAbortAcquisition), 1u)
        << "the handler stops the driver after the last image";
    // A wake-up for frames can already see the last image's record; each then closes.
    const std::vector<bool> shutter = HeadController().ShutterWrites();
    ASSERT_GE(shutter.size(), 2u);
    EXPECT_TRUE(shutter.front()) << "opened by the start";
    EXPECT_EQ(std::count(shutter.begin(), shutter.end(), true), 1);
    EXPECT_FALSE(shutter.back()) << "closed after the last image";
    int32_t state = 0;
    EXPECT_EQ(device.GetAcquisitionState(state), 20002u);
    EXPECT_NE(state, 3);
}

TEST_F(PciAcquisitionTest, AccumulatedFramesCountAsImages) {
    DevicePCI& device = Prepare();
    RunSeries(device, 3, 2);
    EXPECT_EQ(mListener.lastCount, 6u);
    EXPECT_EQ(OrvelDevice::LoadAcquisitionProgress(0).imagesCompleted, 3);
    EXPECT_GT(Mean(Frame(5)), 300.0);
    EXPECT_EQ(Frame(6)[0], kSentinel);
}

TEST_F(PciAcquisitionTest, SixteenBitMemoryGetsSixteenBitPixels) {
    const uint16_t* ring = RunSixteenBitSeries(1, 2);
    ASSERT_NE(ring, nullptr);
    const double mean = std::accumulate(ring, ring + 2 * kFramePixels, 0.0) / (2.0 * kFramePixels);
    EXPECT_GT(mean, 300.0);
    EXPECT_LT(mean, 800.0);
}

// An image of many frames lands as the card's adder leaves it: in 16-bit memory the sum of 140
// frames of some 500 counts of bias wraps past 65535 to some 4464 rather than stopping at the top.
TEST_F(PciAcquisitionTest, SixteenBitImagesOfManyFramesWrapAsTheAdderDoes) {
    constexpr uint32_t kFrames = 140;
    const uint16_t* ring = RunSixteenBitSeries(kFrames, 1);
    ASSERT_NE(ring, nullptr);
    const double wrapped = kFrames * 500.0 - 65536.0;
    for (uint32_t pixel = 0; pixel < kFramePixels; ++pixel) {
        ASSERT_NEAR(ring[pixel], wrapped, 600.0) << pixel;
    }
}

TEST_F(PciAcquisitionTest, AKineticSeriesWithMetadataKeepsOneStampPerImage) {
    // Images far enough apart that the handler sees each one complete.
    DevicePCI& device = Prepare(/*exposureMs=*/60);
    HeadController().metaDataEnabled = true;
    RunSeries(device, 5);

    std::array<float, 5> times{};
    TSystemTime start;
    ASSERT_EQ(device.GetImageTimeStamps(start, times), 0);
    EXPECT_NE(start.wYear, 0);
    EXPECT_EQ(times[0], 0.0f);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_GE(times[4], 200.0f) << "four frames of at least 60 ms after the first";
    std::array<float, 4> fewer{};
    EXPECT_EQ(device.GetImageTimeStamps(start, fewer), 3);
}

TEST_F(PciAcquisitionTest, AbortEndsALongExposurePromptly) {
    DevicePCI& device = Prepare(/*exposureMs=*/60000);
    ASSERT_EQ(device.SetAcquisitionParameters({1, 10, 3, 1, kRingFrames, 0, 1, 0}), 20002u);
    ASSERT_EQ(device.StartAcquisition(), 20002u);
    int32_t state = 0;
    EXPECT_EQ(device.GetAcquisitionState(state), 20002u);
    EXPECT_EQ(state, 3);
    EXPECT_TRUE(Card().IsAcquiring());

    // An abort that waited for the exposure would last its minute of SDK time.
    const uint64_t before = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(device.AbortAcquisition(), 20002u);
    EXPECT_LT(OrvelUtility::SdkClock::Microseconds() - before, 60'000'000u);
    EXPECT_FALSE(Card().IsAcquiring());
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 0u);
    EXPECT_EQ(HeadController().StateRequests(), std::vector<uint32_t>{5});
    EXPECT_EQ(HeadController().ShutterWrites(), (std::vector<bool>{true, false}));
    EXPECT_EQ(mRing[0], kSentinel) << "no frame was finished";
}

// A frame listener that keeps the event handler in its update for frame `stallAt` until released:
// the host's handler starved on demand, as a loaded machine may starve it.
class StallingListener final : public TCircularBuffer {
public:
    explicit StallingListener(uint32_t stallAt) : mStallAt(stallAt) {}
    void Update(uint32_t frame) override {
        if (frame < mStallAt) {
            return;
        }
        std::unique_lock lock(mMutex);
        mReleasedChanged.wait(lock, [this] { return mReleased; });
    }
    bool IsValid() override { return true; }
    void Reset() override {}
    uint32_t GetCapacity() override { return 0; }
    uint32_t GetFramesPerImage() override { return 1; }

    void Release() {
        {
            std::lock_guard lock(mMutex);
            mReleased = true;
        }
        mReleasedChanged.notify_all();
    }

private:
    const uint32_t mStallAt;
    std::mutex mMutex;
    std::condition_variable mReleasedChanged;
    bool mReleased = false;
};

class PciStarvedHandlerTest : public PciAcquisitionTest {
protected:
    // The handler must leave its update before the devices go.
    void TearDown() override {
        mStalling.Release();
        PciAcquisitionTest::TearDown();
    }

    // The last frame's: the handler has read the frame status that says the series is complete,
    // but not yet marked the acquisition ended.
    StallingListener mStalling{3};
};

TEST_F(PciStarvedHandlerTest, TheClockWaitsUntilTheHandlerHasTakenTheLastFrames) {
    using OrvelUtility::SdkClock;
    const OrvelTest::ScopedTimeScale fast(1000.0);
    DevicePCI& device = Prepare();
    device.SetFrameListener(&mStalling);
    ASSERT_EQ(device.SetAcquisitionParameters({1, 3, 3, 1, kRingFrames, 0, 1, 0}), 20002u);
    ASSERT_EQ(device.StartAcquisition(), 20002u);
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([this] { return Card().FramesWritten() == 3; }));

    // The camera is done, the host is not: 100 ms of real time are 100 s at this scale, and an
    // acquisition wait of the host's would run out on them.
    const uint64_t lastFrame = SdkClock::Microseconds();
    SdkClock::SleepRealTime(100);
    EXPECT_LE(SdkClock::Microseconds() - lastFrame,
              OrvelSim::FrameClockGovernor::kLeewayMicroseconds);
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 1u);

    mStalling.Release();
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime(
        [] { return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) == 0; }));
    const uint64_t taken = SdkClock::Microseconds();
    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime([taken] {
        return SdkClock::Microseconds() > taken + 10'000'000;
    })) << "the clock runs on once the host has the frames";
}

class PciHeldHandlerTest : public PciAcquisitionTest {
protected:
    // The handler must leave its event before the devices go.
    void TearDown() override {
        HeadController().ReleaseStateRequest();
        PciAcquisitionTest::TearDown();
    }
};

// At a series' last frames the handler marks the acquisition ended before it stops the card and
// closes the shutter. A program that starts the next series as soon as the last one has ended
// gets a whole series with the shutter open: the start waits for the handler to finish.
TEST_F(PciHeldHandlerTest, ASeriesStartedAsTheLastOneEndsIsNotEndedByIt) {
    DevicePCI& device = Prepare();
    // Gate times make the handler ask the head to abort at the last frames: there it is held.
    ASSERT_EQ(device.SetDDGGateTimes(0.0, 0.0, 0, 0), 20002u);
    HeadController().HoldNextStateRequest();
    ASSERT_EQ(device.SetAcquisitionParameters({1, 3, 3, 1, kRingFrames, 0, 1, 0}), 20002u);
    ASSERT_EQ(device.StartAcquisition(), 20002u);
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([this] {
        return HeadController().StateRequestHeld();
    })) << "the last frames never came";
    ASSERT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 0u);

    std::atomic<uint32_t> started{0};
    std::thread next([&] { started = device.StartAcquisition(); });
    // A start that does not wait for the handler reaches the card meanwhile.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (Card().RequestCount(Request::kStartAcquisition) < 2 &&
           std::chrono::steady_clock::now() < limit) {
        OrvelUtility::SdkClock::SleepRealTime(1);
    }
    HeadController().ReleaseStateRequest();
    next.join();
    EXPECT_EQ(started.load(), 20002u);

    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime(
        [] { return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) == 0; },
        std::chrono::seconds(10)))
        << "the second series never ended";
    device.WaitForEventHandler();
    EXPECT_EQ(Card().FramesWritten(), 3u);
    // Opened and closed for each series; a handler behind the frames closes it at the last image
    // of an earlier event too, so a series may close it twice, but all before the next opens.
    const std::vector<bool> shutter = HeadController().ShutterWrites();
    const auto secondOpen = std::find(shutter.begin() + 1, shutter.end(), true);
    ASSERT_FALSE(shutter.empty());
    EXPECT_TRUE(shutter.front());
    EXPECT_TRUE(std::find(shutter.begin() + 1, secondOpen, false) != secondOpen)
        << "the first series' close came after the second series opened";
    EXPECT_NE(secondOpen, shutter.end());
    EXPECT_EQ(std::count(secondOpen, shutter.end(), true), 1);
    EXPECT_FALSE(shutter.back());
}

// A handler stuck in the driver (here in the status request of a posted driver status) holds a
// start up only for the wait's bound, which the SDK clock, run fast, passes at once: the start
// answers 20017 while the handler is still held, with nothing of the series sent to the card or
// the head. Once the handler is free the same start runs.
TEST_F(PciAcquisitionTest, AStartWaitsForABusyHandlerOnlyForTheBound) {
    const OrvelTest::ScopedTimeScale fast(1000.0);
    DevicePCI& device = Prepare();
    ASSERT_EQ(device.SetAcquisitionParameters({1, 1, 3, 1, kRingFrames, 0, 1, 0}), 20002u);
    OrvelTest::HeldDriverRequest held(Card().Faults(), Request::kDriverStatus);
    Card().PostDriverStatus(0);
    ASSERT_TRUE(held.WaitUntilHeld()) << "the handler never took the driver status";

    const auto [started, heldAtAnswer] = held.Watched([&] { return device.StartAcquisition(); });
    EXPECT_EQ(started, 20017u);
    EXPECT_TRUE(heldAtAnswer) << "the start waited for the handler past its bound";
    EXPECT_EQ(Card().RequestCount(Request::kStartAcquisition), 0u);
    EXPECT_TRUE(HeadController().ShutterWrites().empty()) << "the shutter was opened";
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 0u);

    held.Release();
    ASSERT_EQ(device.StartAcquisition(), 20002u);
    EXPECT_TRUE(WaitUntil([] {
        return OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring) == 0;
    })) << "the series never ended";
    EXPECT_EQ(device.WaitForEventHandler(), 20002u);
    EXPECT_EQ(Card().FramesWritten(), 1u);
}

// The waits of one call for a handler that stays busy end by the call's one deadline, in real
// time: at a slow clock (0.5) two starts and a last wait answer 20017 once the deadline the first
// fixed has passed, which the camera's clock shows as one bound of real time, not one bound of
// camera time (twice as long in real time) for each.
TEST_F(PciAcquisitionTest, TheWaitsOfOneCallForABusyHandlerEndByOneDeadlineOfRealTime) {
    DevicePCI& device = Prepare();
    ASSERT_EQ(device.SetAcquisitionParameters({1, 1, 3, 1, kRingFrames, 0, 1, 0}), 20002u);
    OrvelTest::HeldDriverRequest held(Card().Faults(), Request::kDriverStatus);
    Card().PostDriverStatus(0);
    ASSERT_TRUE(held.WaitUntilHeld()) << "the handler never took the driver status";

    constexpr double kSlowScale = 0.5;
    const OrvelTest::ScopedTimeScale slow(kSlowScale);
    const uint64_t before = OrvelUtility::SdkClock::Microseconds();
    OrvelUtility::SdkClock::RealClock::time_point deadline{};
    bool pastTheDeadline = false;
    {
        const TEventHandlerCallBound call;
        EXPECT_EQ(device.StartAcquisition(), 20017u);
        deadline = TEventHandlerCallBound::Deadline();
        pastTheDeadline = OrvelUtility::SdkClock::RealClock::now() >= deadline;
        EXPECT_EQ(device.StartAcquisition(), 20017u);
        EXPECT_EQ(device.WaitForEventHandler(), 20017u);
    }
    const uint64_t cameraMicroseconds = OrvelUtility::SdkClock::Microseconds() - before;
    held.Release();

    EXPECT_TRUE(pastTheDeadline) << "the first start did not wait until the call's deadline";
    const double oneBound = TEventHandlerCallBound::kBoundMs * 1000.0 * kSlowScale;
    EXPECT_LT(static_cast<double>(cameraMicroseconds), 2 * oneBound)
        << "the call waited more than one bound of real time";
    EXPECT_EQ(Card().RequestCount(Request::kStartAcquisition), 0u);
}

// A wait that finds the handler idle fixes no deadline: the call's bound counts from the first
// wait that finds it busy, however long the call ran before.
TEST_F(PciAcquisitionTest, AWaitThatFindsTheHandlerIdleFixesNoDeadline) {
    DevicePCI& device = Prepare();
    const auto bound = std::chrono::milliseconds(TEventHandlerCallBound::kBoundMs);
    const TEventHandlerCallBound call;
    ASSERT_EQ(device.WaitForEventHandler(), 20002u);
    OrvelUtility::SdkClock::SleepRealTime(2);
    const auto asked = OrvelUtility::SdkClock::RealClock::now();
    EXPECT_GE(TEventHandlerCallBound::Deadline() - asked, bound)
        << "the wait that found the handler idle fixed the call's deadline";
}

TEST_F(PciAcquisitionTest, WhileTheAcquiringFlagIsSetTheStateIsAcquiring) {
    DevicePCI& device = Prepare();
    Card().Faults().Set(Request::kStartAcquisition, PciRequestFault::Fails);
    EXPECT_EQ(device.StartAcquisition(), 20017u);
    int32_t state = 0;
    EXPECT_EQ(device.GetAcquisitionState(state), 20002u);
    EXPECT_EQ(state, 3) << "the card is idle, the flag decides";

    device.SetSpoolParameters(1, 0, 0, 0, "spool", 0, 0);
    OrvelDevice::Spool(0).full = 1;
    EXPECT_EQ(device.GetAcquisitionState(state), 20002u);
    EXPECT_EQ(state, 4) << "a full spool";
    device.AbortAcquisition();
}

TEST_F(PciAcquisitionTest, PostedDriverStatusReachesTheStatusWords) {
    DevicePCI& device = Prepare();
    const OrvelUtility::TWaitHandle driverEvent = NewEvent();
    ASSERT_EQ(device.SetDriverEvent(driverEvent), 20002u);
    Card().PostDriverStatus(20019);
    ASSERT_TRUE(driverEvent->Wait(5000));
    device.WaitForEventHandler();
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquisitionStatus), 20019);
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::NotifyRecord(0).lastStatusCode), 20019u);
    int32_t state = 0;
    EXPECT_EQ(device.GetAcquisitionState(state), 20002u);
    EXPECT_EQ(state, 4) << "the card reports its error state";

    Card().PostDriverStatus(20036);
    ASSERT_TRUE(WaitUntil(
        [] { return OrvelDevice::LoadShared(OrvelDevice::Words(0).temperatureStatus) == 20036; }));
}

TEST_F(PciAcquisitionTest, EndOfExposureAndTheFrameTestSetTheirEvents) {
    OrvelSim::CameraDescription bright = OrvelTest::PciCamera(0);
    bright.sensor.biasCounts = 40000;  // every pixel at the converter's maximum
    mCameras = {bright};
    DevicePCI& device = Prepare();
    const OrvelUtility::TWaitHandle exposureEnded = NewEvent();
    const OrvelUtility::TWaitHandle frameCondition = NewEvent();
    ASSERT_EQ(device.SetAcquisitionEvent(exposureEnded), 20002u);
    ASSERT_EQ(device.SetFrameConditionEvent(frameCondition), 20002u);
    HeadController().thresholdFires = true;

    RunSeries(device, 1);
    EXPECT_TRUE(WaitUntil([&] { return exposureEnded->Wait(0); }));
    EXPECT_TRUE(frameCondition->Wait(0));
    EXPECT_EQ(HeadController().lastThresholdValue, kFramePixels)
        << "the head status carries the frame's saturated pixels";
}

TEST_F(PciAcquisitionTest, LostFramesAreCountedButNeverWritten) {
    DevicePCI& device = Prepare();
    Head().Faults().framesLost = 2;
    RunSeries(device, 5);
    EXPECT_EQ(Frame(0)[0], kSentinel);
    EXPECT_EQ(Frame(1)[0], kSentinel);
    EXPECT_GT(Mean(Frame(4)), 300.0);
    EXPECT_EQ(mListener.lastCount, 5u);
}

TEST_F(PciAcquisitionTest, TheFrontEndCounterWrapsBeforeTheHeadsCounterDoes) {
    DevicePCI& device = Prepare();
    HeadController().frameCounterWrap = true;
    HeadController().i2cControlPath = true;
    OrvelDevice::NotifyRecord(0).frontEndCounter = 32500;
    RunSeries(device, 2, 1, /*mode=*/0);
    EXPECT_LE(OrvelDevice::NotifyRecord(0).frontEndCounter, 3u) << "counting again from 1";
    const auto writes = HeadController().I2CWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::array<uint8_t, 3>{0x70, 0x23, 0x00}));
    EXPECT_EQ(writes[1], (std::array<uint8_t, 3>{0x70, 0x23, 0x01}));
}

TEST_F(PciAcquisitionTest, TheHeadsFrameCounterRestartsEvery61750Frames) {
    DevicePCI& device = Prepare();
    HeadController().frameCounterWrap = true;
    Card().Faults().SetAnswerWord(Request::kFrameStatus, 3, 61750);
    RunSeries(device, 3, 1, /*mode=*/5);
    EXPECT_EQ(HeadController().frameCounterRestarts, 1u);
    EXPECT_EQ(OrvelDevice::Words(0).frontEndResetCount, 2u);
}

TEST_F(PciAcquisitionTest, DestroyingTheDeviceMidSeriesStopsTheCardBeforeTheMemoryGoes) {
    DevicePCI& device = Prepare();
    ASSERT_EQ(device.SetAcquisitionParameters({1, 0, 5, 1, kRingFrames, 0, 1, 0}), 20002u);
    ASSERT_EQ(device.StartAcquisition(), 20002u);
    ASSERT_TRUE(WaitUntil([&] { return mListener.lastCount >= 3; }));

    DestroyDevices();
    EXPECT_FALSE(Card().IsAcquiring());
    EXPECT_FALSE(Card().Target().has_value());
    EXPECT_EQ(Driver().OpenHandles(), 0u);
    EXPECT_EQ(Driver().Events().OpenEvents(), 0u) << "the handler's events are closed";
    EXPECT_EQ(OrvelDevice::FrameCallback(0).handlerIdleEvent, nullptr);
}

TEST_F(PciAcquisitionTest, NewMemoryStopsTheCardWritingIntoTheOldOne) {
    DevicePCI& device = Prepare();
    ASSERT_EQ(device.SetAcquisitionParameters({1, 0, 5, 1, kRingFrames, 0, 1, 0}), 20002u);
    ASSERT_EQ(device.StartAcquisition(), 20002u);
    ASSERT_TRUE(WaitUntil([&] { return mListener.lastCount >= 2; }));

    EXPECT_TRUE(device.AllocateCircularBuffer(0));
    EXPECT_FALSE(Card().Target().has_value()) << "the old block is no DMA target any more";
    EXPECT_FALSE(Card().IsAcquiring());
    device.AbortAcquisition();
}

TEST_F(PciCardTest, TheBlockBecomesTheCardsDmaTargetWhenThePixelsFit) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    uint32_t* wide = nullptr;
    device.Allocate(wide, 1000);
    ASSERT_NE(wide, nullptr);
    ASSERT_TRUE(Card().Target().has_value());
    EXPECT_EQ(Card().Target()->address, reinterpret_cast<uint8_t*>(wide));
    EXPECT_EQ(Card().Target()->elements, 1000u);
    EXPECT_EQ(Card().Target()->bytesPerElement, 4u);

    uint32_t* tooMany = wide;
    device.Allocate(tooMany, kBufferMiB * kMiB / 4 + 1);
    EXPECT_EQ(tooMany, nullptr);
    EXPECT_EQ(Card().Target()->elements, 1000u) << "the refused request registered nothing";

    Card().Faults().Set(Request::kRegisterBuffer, PciRequestFault::Fails);
    uint16_t* narrow = nullptr;
    device.Allocate(narrow, 1000);
    EXPECT_EQ(narrow, nullptr) << "memory the card will not write into is no memory";
}

TEST_F(PciCardTest, AClosedDeviceHandsItsBlockOutUnregistered) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    uint32_t* block = nullptr;
    device.Allocate(block, 1000);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(Card().RequestCount(Request::kRegisterBuffer), 0u);
}

struct LimitCase {
    uint32_t pixels;
    int32_t minimumMiB;
    int32_t maximumMiB;
    int32_t defaultMiB;
};

class PciBufferLimits : public PciCardTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(PciBufferLimits, FollowTheImageSize) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultSize = 0;
    device.GetCircularBufferLimits(GetParam().pixels, minimum, maximum, defaultSize);
    EXPECT_EQ(minimum, GetParam().minimumMiB * static_cast<int32_t>(kMiB));
    EXPECT_EQ(maximum, GetParam().maximumMiB * static_cast<int32_t>(kMiB));
    EXPECT_EQ(defaultSize, GetParam().defaultMiB * static_cast<int32_t>(kMiB));
}

INSTANTIATE_TEST_SUITE_P(Images, PciBufferLimits,
                         ::testing::Values(LimitCase{0, 5, 300, 48},
                                           LimitCase{2000000, 16, 300, 48},
                                           LimitCase{7000000, 54, 300, 54}));

TEST_F(PciCardTest, BufferLimitsOfHugeImagesSaturate) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultSize = 0;
    device.GetCircularBufferLimits(0xFFFFFFFF, minimum, maximum, defaultSize);
    EXPECT_EQ(minimum, INT32_MAX) << "two images of 16 GiB do not wrap to a small size";
    EXPECT_EQ(maximum, 300 * static_cast<int32_t>(kMiB));
    EXPECT_EQ(defaultSize, INT32_MAX);
    EXPECT_EQ(device.SetCircularBufferSize(0xFFFFFFFF, 300), 2);
}

struct ConfiguredSizeCase {
    const char* ini;
    uint32_t pixels;
    uint32_t expectedMiB;
};

class PciConfiguredBuffer : public PciCardTest,
                            public ::testing::WithParamInterface<ConfiguredSizeCase> {};

TEST_P(PciConfiguredBuffer, IsKeptWithinTheLimits) {
    Attach({0});
    WriteCameraIni(GetParam().ini);
    DevicePCI& device = MakeDevice(0);
    EXPECT_TRUE(device.AllocateCircularBuffer(GetParam().pixels));
    uint32_t sizeMB = 0;
    EXPECT_EQ(device.GetMemorySizeMB(sizeMB), 20002u);
    EXPECT_EQ(sizeMB, GetParam().expectedMiB);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PciConfiguredBuffer,
    ::testing::Values(ConfiguredSizeCase{"[System]\nCircularBufferSize=1000\n", 0, 300},
                      ConfiguredSizeCase{"[System]\nCircularBufferSize=1\n", 2000000, 16},
                      ConfiguredSizeCase{"[System]\nCircularBufferSize=20\n", 0, 20},
                      ConfiguredSizeCase{"[System]\nCircularBufferSize=-5\n", 0, 300},
                      ConfiguredSizeCase{"[System]\nCircularBufferSize=4100\n", 0, 300},
                      ConfiguredSizeCase{"[System]\n", 0, 48}));

TEST_F(PciCardTest, SetCircularBufferSizeRefusesSizesOutsideTheLimits) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    uint32_t sizeMB = 0;
    EXPECT_EQ(device.SetCircularBufferSize(0, 400), 1);
    device.GetMemorySizeMB(sizeMB);
    EXPECT_EQ(sizeMB, kBufferMiB) << "the old block stays";
    EXPECT_EQ(device.SetCircularBufferSize(2000000, 8), 2);
    EXPECT_EQ(device.SetCircularBufferSize(0, 64), 0);
    device.GetMemorySizeMB(sizeMB);
    EXPECT_EQ(sizeMB, 64u);
}

// The sanitizers' allocators end the program where the allocation fails, so only a plain build
// runs this.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The address space of a child is limited so that the allocation must fail.
TEST_F(PciCardTest, AFailedAllocationLeavesNoMemoryAtAll) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    const int status = OrvelTest::RunInChildProcess([&device] {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + 64 * kMiB;
        const rlimit cap{limit, limit};
        if (setrlimit(RLIMIT_AS, &cap) != 0) {
            return 10;
        }
        if (device.SetCircularBufferSize(0, 256) != 3) {
            return 11;
        }
        uint32_t sizeMB = 99;
        device.GetMemorySizeMB(sizeMB);
        if (sizeMB != 0) {
            return 12;
        }
        uint32_t* block = reinterpret_cast<uint32_t*>(&sizeMB);
        device.Allocate(block, 1);
        return block == nullptr ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
}
#endif

struct MappingCase {
    uint32_t build;
    uint32_t expectedMapBytes;
};

class PciBufferMapping : public PciCardTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(PciBufferMapping, MapsOneLineBeforeBuild1024AndTheWholeImageAfter) {
    Attach({0});
    Card().SetDriverVersion(GetParam().build);
    DevicePCI& device = OpenDevice(0);
    EXPECT_EQ(device.AllocateAcquisitionBuffer(512, 100), 20002u);
    EXPECT_EQ(Card().MapSize(), GetParam().expectedMapBytes);
    const std::array<uint32_t, 2> mapped = Card().MappedBuffer();
    EXPECT_NE(mapped[0], 0u);
    EXPECT_NE(mapped[1], 0u);
}

INSTANTIATE_TEST_SUITE_P(Builds, PciBufferMapping,
                         ::testing::Values(MappingCase{1023, 4 * 512},
                                           MappingCase{1024, 4 * 512 * 100}));

TEST_F(PciCardTest, NoMappingIsAskedForWhileTheSkipFlagIsSet) {
    Attach({0});
    DevicePCI& device = MakeDevice(0);
    ASSERT_EQ(device.OpenDriverHandle(), 20002u);
    ASSERT_EQ(device.OpenDeviceStep2(1), 20002u);
    EXPECT_EQ(device.AllocateAcquisitionBuffer(512, 512), 303u);
    EXPECT_EQ(Card().RequestCount(Request::kMapBuffer), 0u);
}

TEST_F(PciCardTest, AMappingTheDriverCannotGiveIs303) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    EXPECT_EQ(device.AllocateAcquisitionBuffer(65536, 65536), 303u) << "beyond 4 GiB";
    EXPECT_EQ(device.AllocateAcquisitionBuffer(0, 10), 303u) << "nothing to map: zero words";
}

TEST_F(PciCardTest, PageListsCoverTheBytesOfAHalfInFullPages) {
    Attach({0});
    DevicePCI& device = OpenDevice(0);
    ASSERT_EQ(device.AllocateAcquisitionBuffer(512, 512), 20002u);
    const uint32_t secondHalf = Card().MappedBuffer()[1];

    std::array<uint64_t, 3> entries{};
    ASSERT_EQ(device.GetBufferPageList(1, 10000, entries), 20002u);
    EXPECT_EQ(entries[0], secondHalf | (uint64_t{4096} << 32));
    EXPECT_EQ(entries[1], (secondHalf + 4096) | (uint64_t{4096} << 32));
    EXPECT_EQ(entries[2], (secondHalf + 8192) | (uint64_t{1808} << 32))
        << "every entry the caller holds is filled, not only the first";

    std::array<uint64_t, 2> tooFew{};
    EXPECT_EQ(device.GetBufferPageList(1, 10000, tooFew), 303u);
    EXPECT_EQ(device.GetBufferPageList(2, 100, entries), 303u);
}

}  // namespace
