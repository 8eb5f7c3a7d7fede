// The USB camera's event handler: how frame events become images and notifications, when a
// finite series ends, the head's frame-counter restarts, head errors, exposure ends and head
// flags. Events are raised as the device's threads raise them; the device side is a stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "UsbCameraSimulation.h"
#include "acquisition/CircularBuffer.h"
#include "device/DeviceTables.h"
#include "device/USBEventHandler.h"

namespace {

namespace USBEvent = OrvelDevice::USBEvent;

constexpr uint32_t kCamera = 6;
constexpr uint32_t kIdleWaitMs = 10000;

// Counts the handler's calls and does nothing else. The counters are atomic because the handler's
// thread changes them while the test's thread reads and resets them.
class EventDevice final : public OrvelDevice::IUSBEventHandlerDevice {
public:
    std::atomic<uint32_t> frames{0};
    std::atomic<int> endings{0};
    std::atomic<int> signals{0};

    uint32_t FramesReceived() const override { return frames; }
    // Only counts, and leaves the acquiring flag alone, so a test that needs an ended acquisition
    // must clear that flag itself.
    void EndAcquisition() override { ++endings; }
    void SignalAcquisitionEvent() override { ++signals; }
    OrvelUtility::TOrvelCriticalSection& AcquisitionStateLock() override { return mLock; }
    bool ReadsEndOfExposurePipe() const override { return true; }

private:
    OrvelUtility::TOrvelCriticalSection mLock;
};

// Keeps every frame total the handler passes on. The vector has no lock, so it may be read only
// after WaitIdle has returned.
class CountingBuffer final : public TCircularBuffer {
public:
    std::vector<uint32_t> updates;

    void Update(uint32_t count) override { updates.push_back(count); }
    bool IsValid() override { return true; }
    void Reset() override {}
    uint32_t GetCapacity() override { return 4; }
    uint32_t GetFramesPerImage() override { return 1; }
};

class USBEventHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test left in the process-wide tables before the handler starts to
        // use them.
        OrvelDevice::NotifyRecord(kCamera) = {};
        OrvelDevice::Words(kCamera) = {};
        OrvelDevice::FrameCallback(kCamera) = {};
        ASSERT_TRUE(mHandler.Start());
        Record().driverEvent = mDriverEvent.GetHandle();
        Record().acquisitionDoneEvent.Attach(&mDoneEvent);
    }

    void TearDown() override {
        // The handler stops first because its thread uses these entries, which refer to events
        // owned by this fixture.
        mHandler.Stop();
        OrvelDevice::NotifyRecord(kCamera) = {};
        OrvelDevice::FrameCallback(kCamera) = {};
    }

    // Raises `event` and waits until the handler has dealt with it.
    void Handle(uint32_t event) {
        // Waiting for idle is what lets the tests check plain fields without a lock right after an
        // event.
        mHandler.Raise(event);
        ASSERT_TRUE(mHandler.WaitIdle(kIdleWaitMs));
    }

    // The count is the total since the acquisition began, not the number of new frames. It is
    // stored before the event is raised because the handler reads it while dealing with that
    // event.
    void FramesArrived(uint32_t count) {
        mDevice.frames = count;
        Handle(USBEvent::kFramesReady);
    }

    OrvelDevice::CameraNotifyRecord& Record() { return OrvelDevice::NotifyRecord(kCamera); }
    OrvelDevice::CameraWords& Words() { return OrvelDevice::Words(kCamera); }

    EventDevice mDevice;
    OrvelTest::TestUsbHeadController mHead{""};
    OrvelDevice::TUSBEventHandler mHandler{kCamera, mDevice, mHead};
    OrvelUtility::TOrvelEvent mDriverEvent{false, false};
    OrvelUtility::TOrvelEvent mDoneEvent{false, false};
};

TEST_F(USBEventHandlerTest, FramesBecomeImagesAndFramesIntoTheNextImage) {
    CountingBuffer listener;
    OrvelDevice::FrameCallback(kCamera).frameListener.Set(&listener);
    Record().framesPerImage = 3;
    Record().seriesLength = 10;
    Record().acquisitionMode = 3;
    FramesArrived(7);
    // Seven frames at three per image give 7 / 3 = 2 complete images with 1 frame left over. The
    // listener below is told the frame total of 7, not the image count.
    EXPECT_EQ(Record().imagesCompleted, 2);
    EXPECT_EQ(Record().framesIntoImage, 1);
    EXPECT_EQ(Words().lastFrameCounter, 2u);
    EXPECT_EQ(listener.updates, std::vector<uint32_t>{7});
    EXPECT_TRUE(mDriverEvent.Wait(0));
    EXPECT_TRUE(mDoneEvent.Wait(0));
}

struct SeriesCase {
    uint32_t mode;
    uint32_t frames;
    int endings;
};

TEST_F(USBEventHandlerTest, OnlyAFiniteSeriesEndsWithItsLastImage) {
    Record().framesPerImage = 1;
    Record().seriesLength = 5;
    // With a series of 5, mode 3 goes on at 4 frames and ends at 5. Modes 5, 0 and 7 do not end,
    // even with 9 frames.
    const SeriesCase cases[] = {{3, 4, 0}, {3, 5, 1}, {5, 5, 0}, {0, 5, 0}, {7, 9, 0}};
    for (const SeriesCase& seriesCase : cases) {
        mDevice.endings = 0;
        // Set again for every case, because frames reported while no acquisition runs end nothing.
        Words().acquiring = 1;
        Record().acquisitionMode = seriesCase.mode;
        FramesArrived(seriesCase.frames);
        EXPECT_EQ(mDevice.endings, seriesCase.endings)
            << "mode " << seriesCase.mode << ", " << seriesCase.frames << " frames";
    }
}

// A camera that reads on after a single scan reports frames of a series already ended: the
// next acquisition may be in preparation, and nothing of it may be ended or read.
TEST_F(USBEventHandlerTest, FramesReportedAfterTheSeriesEndedEndNothing) {
    Record().framesPerImage = 1;
    Record().seriesLength = 1;
    Record().acquisitionMode = 1;
    Words().acquiring = 1;
    FramesArrived(1);
    EXPECT_EQ(mDevice.endings, 1);
    Words().acquiring = 0;
    FramesArrived(2);
    FramesArrived(3);
    EXPECT_EQ(mDevice.endings, 1);
}

TEST_F(USBEventHandlerTest, HeadFrameCounterRestartsBeforeItWraps) {
    mHead.frameCounterWrap = true;
    mHead.i2cControlPath = true;
    Record().framesPerImage = 1;
    Record().acquisitionMode = 0;
    Words().frontEndResetCount = 1;
    Record().frontEndCounter = 10;
    // One frame below the restart point the event only moves the counter from 10 to 11: it adds
    // one for the event, not one per frame. At 61750 the head is restarted, the counter returns to
    // 1 and the reset count goes from 1 to 2.
    FramesArrived(61749);
    EXPECT_EQ(Record().frontEndCounter, 11u);
    EXPECT_EQ(mHead.frontEndCounterResets, 0u);
    FramesArrived(61750);
    EXPECT_EQ(mHead.frontEndCounterResets, 1u);
    EXPECT_EQ(Record().frontEndCounter, 1u);
    EXPECT_EQ(Words().frontEndResetCount, 2u);
}

TEST_F(USBEventHandlerTest, OnlyTheLastFramesEventClearsTheAcquiringFlag) {
    Record().framesPerImage = 1;
    Record().acquisitionMode = 5;
    Words().acquiring = 1;
    FramesArrived(1);
    EXPECT_EQ(Words().acquiring, 1u);
    // A frames event reports progress only; the acquisition counts as running until this separate
    // event says that no more frames follow.
    Handle(USBEvent::kLastFrames);
    EXPECT_EQ(Words().acquiring, 0u);
}

TEST_F(USBEventHandlerTest, HeadErrorIsReportedAndWakesWaitersByReportMode) {
    Record().framesPerImage = 3;
    Record().acquisitionMode = 5;
    FramesArrived(4);  // one frame into the second image
    // The first image completed by the 4 frames has already set this event, so it is cleared to
    // make the next check see the head error alone.
    mDriverEvent.Reset();
    Record().reportMode = 1;
    Handle(USBEvent::kHeadError);
    EXPECT_FALSE(mDriverEvent.Wait(0)) << "images only, and the last image was not complete";
    EXPECT_TRUE(mDoneEvent.Wait(0));
    EXPECT_EQ(Words().acquisitionStatus, 20019);
    // In mode 0 the same error wakes the driver event although the image is still incomplete.
    Record().reportMode = 0;
    Handle(USBEvent::kHeadError);
    EXPECT_TRUE(mDriverEvent.Wait(0));
}

TEST_F(USBEventHandlerTest, HeadFlagEventsSetTheirEventsAndFlags) {
    OrvelUtility::TOrvelEvent phosphor(false, false);
    OrvelUtility::TOrvelEvent tec(false, false);
    Record().phosphorEvent = phosphor.GetHandle();
    Record().tecEvent = tec.GetHandle();
    Handle(USBEvent::kPhosphor);
    Handle(USBEvent::kTec);
    Handle(USBEvent::kFrontEnd);
    EXPECT_TRUE(phosphor.Wait(0));
    EXPECT_TRUE(tec.Wait(0));
    EXPECT_EQ(Record().phosphorFlag, 1u);
    EXPECT_EQ(Record().tecFlag, 1u);
    EXPECT_EQ(Record().frontEndFlag, 1u);
    // The handler keeps the last event it dealt with, so after three events the reason is the
    // front end's.
    EXPECT_EQ(mHandler.Reason(), USBEvent::kFrontEnd);
}

// Heads with an end-of-exposure pipe signal the acquisition event from it, not from frames.
TEST_F(USBEventHandlerTest, AcquisitionEventFollowsTheSignalOnFramesFlags) {
    OrvelUtility::TOrvelEvent acquisition(false, false);
    Record().acquisitionEvent = acquisition.GetHandle();
    Record().framesPerImage = 1;
    Record().acquisitionMode = 5;
    FramesArrived(1);
    Handle(USBEvent::kEndOfExposure);
    EXPECT_EQ(mDevice.signals, 0) << "neither flag is set";

    // With this flag set both the frames event and the exposure event signal, which takes the
    // count from 0 to 2.
    Record().signalOnFramesFlags[1] = 1;
    FramesArrived(2);
    Handle(USBEvent::kEndOfExposure);
    EXPECT_EQ(mDevice.signals, 2);

    // For this product frames no longer signal, so the count stays at 2 until the exposure event
    // makes it 3.
    Record().productId = 17;
    FramesArrived(3);
    EXPECT_EQ(mDevice.signals, 2);
    Handle(USBEvent::kEndOfExposure);
    EXPECT_EQ(mDevice.signals, 3);
}

TEST_F(USBEventHandlerTest, UsbQuellStepsTheGateAtEveryCompletedImage) {
    mHead.kineticGateStepping = true;
    Record().productId = 15;
    Record().framesPerImage = 2;
    Record().acquisitionMode = 5;
    FramesArrived(2);
    FramesArrived(3);
    FramesArrived(4);
    // Two frames complete image 1 and step the gate to 2, the third frame completes nothing, and
    // the fourth completes image 2 and steps it to 3. The step is thus the number of the image
    // about to begin.
    EXPECT_EQ(mHead.kineticGateSteps, (std::vector<int32_t>{2, 3}));
}

}  // namespace
