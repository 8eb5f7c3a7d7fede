// The PCI camera's event handler thread.
#include "device/PCIEventHandler.h"

#include "acquisition/CircularBuffer.h"
#include "device/DelayGeneratorSteps.h"
#include "device/Device.h"
#include "device/DeviceTables.h"
#include "device/PCIImageTimeStamps.h"
#include "device/SharedWord.h"
#include "util/Clock.h"
#include "util/SystemTime.h"

namespace OrvelDevice {
namespace {

namespace Abi = OrvelPlatform::KernelDriverAbi;
using Outcome = OrvelPlatform::TDriverEventWait::Outcome;

// Runs one thread that waits on the driver's events and handles them one at a time. Start prepares
// the camera's records, registers the events and launches the thread; Stop sets a flag, signals
// the exit event, joins, and only then closes the events. A frame event fetches one status answer,
// which feeds the time stamps, the counters, the head controller and the waiters' events. The
// records are found by camera index, and one of them points at two events this object owns, for
// the thread's exit and for its idle time.
constexpr int32_t kHighestPriority = 2;
constexpr uint32_t kKineticSeriesMode = 3;
// Acquisition modes of the driver in which the head's frame counter is kept: in mode 0 it wraps
// at kFrontEndCounterLimit; in modes 5 and 7 the head restarts it every
// kFramesPerCounterRestart frames.
constexpr uint32_t kWrappingCounterMode = 0;
constexpr uint32_t kRestartingCounterModeA = 5;
constexpr uint32_t kRestartingCounterModeB = 7;
constexpr uint32_t kStepOption = 5;
constexpr uint32_t kAbortedRequest = 5;
constexpr uint32_t kHeadStatusMask = 0x00FFFFFF;
constexpr uint32_t kFrontEndCounterLimit = 32500;
constexpr double kFramesPerCounterRestart = 61750.0;
constexpr uint8_t kFrontEndDevice = 0x70;
constexpr uint8_t kFrameCounterRegister = 0x23;
// A wait the driver failed is retried after this pause, so a broken door never spins.
constexpr uint32_t kFailedWaitPauseMs = 10;

// Holds words 1 to 4 of the frame status answer, in this order; word 0 is not used.
struct FrameStatus {
    uint32_t imageNumber = 0;
    uint32_t framesIntoImage = 0;
    uint32_t frameCounter = 0;
    uint32_t headStatus = 0;
};

// PrepareRecords leaves the records' events null until someone stores one, so a missing event is
// passed over.
void SetIfPresent(const OrvelUtility::TWaitHandle& event) {
    if (event) {
        event->Set();
    }
}

uint64_t Microseconds() {
    TPerformanceTime now;
    GetPerformanceTime(now);
    return now.mMicroseconds;
}

}  // namespace

TPCIEventHandler::TPCIEventHandler(const OrvelPlatform::TKernelDriverDoor& door,
                                   IDevicePCIHeadController& head, uint32_t cameraIndex)
    : mDoor(door), mHead(head), mCameraIndex(cameraIndex) {}

TPCIEventHandler::~TPCIEventHandler() {
    Stop();
}

bool TPCIEventHandler::Start(intptr_t driverHandle) {
    // The thread stays joinable after Run has returned, so a handler whose thread has ended must
    // still go through Stop before it can start again.
    if (IsRunning()) {
        return false;
    }
    mDriverHandle = driverHandle;
    // An earlier Stop leaves the flag set; uncleared, it would make the new thread leave at its
    // first wake-up.
    mStopRequested = false;
    if (!MakeEvents()) {
        return false;
    }
    // The records come before the registration and the thread, because Run uses mHandlerIdle and
    // the handlers read the records as soon as an event arrives.
    PrepareRecords();
    RegisterEvents();
    mThread = OrvelUtility::StartThread([this] { Run(); }, kHighestPriority);
    if (!mThread.mThread.joinable()) {
        CloseEvents();
        return false;
    }
    return true;
}

void TPCIEventHandler::Stop() {
    if (mThread.mThread.joinable()) {
        // The flag is set before the event, so a thread woken by any other event at this moment
        // also leaves instead of handling it. The event itself ends the endless wait.
        mStopRequested = true;
        mDoor.SetEvent(mEvents[PCIRequest::kEventExit]);
        mThread.mThread.join();
    }
    // The events go only after the join, since the thread waits on them and sets mExitDone and
    // mHandlerIdle on its way out.
    CloseEvents();
}

bool TPCIEventHandler::MakeEvents() {
    for (uint32_t& event : mEvents) {
        event = mDoor.CreateEvent();
        if (event == 0) {
            // CloseEvents walks the whole array: if the fourth creation fails, the first three
            // events are closed and every entry is 0 again.
            CloseEvents();
            return false;
        }
    }
    return true;
}

// The records lose the events before they are destroyed, so no waiter finds a stale one.
void TPCIEventHandler::CloseEvents() {
    FrameCallbackRecord& callback = FrameCallback(mCameraIndex);
    // The comparison clears the pointer only while it is this handler's own event, so one stored
    // by another handler of the same camera index stays.
    if (mExitDone && callback.exitDoneEvent == mExitDone.get()) {
        callback.exitDoneEvent = nullptr;
    }
    if (mHandlerIdle && callback.handlerIdleEvent == mHandlerIdle.get()) {
        callback.handlerIdleEvent = nullptr;
    }
    mExitDone.reset();
    mHandlerIdle.reset();
    for (uint32_t& event : mEvents) {
        mDoor.CloseEvent(event);
        event = 0;
    }
}

void TPCIEventHandler::PrepareRecords() {
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    for (size_t i = 0; i < kCameraMessageNames.size(); ++i) {
        record.messageIds[i] = OrvelPlatform::RegisterWindowMessage(kCameraMessageNames[i]);
    }
    record.driverEvent = nullptr;
    record.acquisitionEvent = nullptr;
    record.frameConditionEvent = nullptr;

    SpoolRecord& spool = Spool(mCameraIndex);
    spool.status = 0;
    spool.mode = 0;
    spool.value = 0;
    spool.full = 0;
    spool.enabled = 1;

    // Both events are manual-reset, so a waiter that comes late still finds them set.
    mExitDone = std::make_unique<OrvelUtility::TOrvelEvent>(/*manualReset=*/true, false);
    mHandlerIdle = std::make_unique<OrvelUtility::TOrvelEvent>(/*manualReset=*/true, true);
    FrameCallbackRecord& callback = FrameCallback(mCameraIndex);
    callback.wordsA.fill(0);
    callback.wordsB.fill(0);
    callback.wordsB.back() = 1;
    callback.handlerExited = 0;
    callback.exitDoneEvent = mExitDone.get();
    callback.handlerIdleEvent = mHandlerIdle.get();
}

// Events 0 to 3, the count, then all ten; the driver's answer is not needed.
void TPCIEventHandler::RegisterEvents() const {
    std::array<uint32_t, PCIRequest::kEventRegistrationWords> words{};
    for (uint32_t i = 0; i < 4; ++i) {
        words[i] = mEvents[i];
    }
    words[4] = PCIRequest::kDriverEventCount;
    for (uint32_t i = 0; i < PCIRequest::kDriverEventCount; ++i) {
        // Events 0 to 3 are therefore sent twice: event 2 stands in words 2 and 7, while event 9
        // stands only in word 14.
        words[5 + i] = mEvents[i];
    }
    std::array<uint8_t, PCIRequest::kStatusAnswerBytes> answer{};
    Channel().Send(PCIRequest::kRegisterEvents, WordBytes(words), answer);
}

void TPCIEventHandler::Run() {
    for (;;) {
        const OrvelPlatform::TDriverEventWait wait =
            mDoor.WaitForAnyEvent(mEvents, Abi::kInfiniteWait);
        // The flag is tested before the outcome, so that a stop also gets through when waits fail.
        // Otherwise a door that keeps failing would hold the thread in the retry below and Stop in
        // its join.
        if (mStopRequested) {
            Exit();
            return;
        }
        if (wait.outcome != Outcome::Signalled) {
            OrvelUtility::SdkClock::Sleep(kFailedWaitPauseMs);
            continue;
        }
        // The reset precedes the handling, so a signal raised while Handle runs stays set for the
        // next wait. Resetting afterwards would lose it.
        mDoor.ResetEvent(mEvents[wait.index]);
        if (wait.index == PCIRequest::kEventExit) {
            Exit();
            return;
        }
        // From here until the Set below, anyone waiting on the idle event is held until Handle has
        // returned.
        mHandlerIdle->Reset();
        Handle(wait.index);
        mHandlerIdle->Set();
    }
}

void TPCIEventHandler::Exit() {
    // The flag is written before the events are set, so a waiter they wake finds it already 1.
    FrameCallback(mCameraIndex).handlerExited = 1;
    mExitDone->Set();
    mHandlerIdle->Set();
}

void TPCIEventHandler::Handle(uint32_t event) {
    switch (event) {
        case PCIRequest::kEventDriverStatus:
            HandleDriverStatus();
            return;
        case PCIRequest::kEventFramesTransferred:
            HandleFrames(false);
            return;
        case PCIRequest::kEventLastFrames:
            HandleFrames(true);
            return;
        case PCIRequest::kEventEndOfExposure:
            HandleEndOfExposure();
            return;
        default:  // events 5 to 9 carry nothing
            return;
    }
}

void TPCIEventHandler::HandleDriverStatus() const {
    const auto answer = Channel().SendForStatus(PCIRequest::kDriverStatus);
    if (!answer) {
        return;
    }
    // A status code travels in the first argument with both frame numbers 0; HandleFrames does the
    // reverse, with code 0 and real numbers.
    NotifyAcquisitionEvent(answer->value, 0, 0, mCameraIndex);
    SetIfPresent(NotifyRecord(mCameraIndex).driverEvent);
}

void TPCIEventHandler::HandleFrames(bool lastFrames) {
    std::array<uint8_t, 4 * PCIRequest::kFrameStatusWords> bytes{};
    // A failed request ends the handling here, before any record is changed or any waiter
    // signalled.
    if (!Channel().Succeeds(PCIRequest::kFrameStatus, {}, bytes)) {
        return;
    }
    const FrameStatus status{WordAt(bytes, 1), WordAt(bytes, 2), WordAt(bytes, 3),
                             WordAt(bytes, 4)};
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    CameraWords& words = Words(mCameraIndex);

    StepHeadGateMode(mCameraIndex, static_cast<int32_t>(status.imageNumber));
    KeepTimeStamps(status.imageNumber, status.framesIntoImage);
    KeepFrontEndCounter(status.frameCounter);

    // The event is copied before the threshold check, so the one registered at this moment is
    // signalled even if the record changes during the call.
    const OrvelUtility::TWaitHandle frameCondition = record.frameConditionEvent;
    // The mask keeps the low 24 bits of the status word: 0xAB000102 reaches the head as 0x000102.
    if (mHead.CheckFrameThreshold(status.headStatus & kHeadStatusMask)) {
        SetIfPresent(frameCondition);
    }
    FrameCallback(mCameraIndex).frameListener.Update(status.frameCounter);

    // A parameter record that never came leaves 0 frames per image: count frames as images.
    const uint32_t framesPerImage = record.framesPerImage == 0 ? 1 : record.framesPerImage;
    // The division drops the unfinished image: 25 frames at 10 per image are reported as 2 images.
    NotifyAcquisitionEvent(0, static_cast<int32_t>(status.frameCounter / framesPerImage),
                           static_cast<int32_t>(status.framesIntoImage), mCameraIndex);
    StoreShared(words.lastFrameCounter, status.frameCounter);

    const bool imageComplete = status.framesIntoImage == 0;
    const bool lastImage = status.imageNumber == record.seriesLength;
    // The request goes out only between images: in a series of 5 it can follow images 1 to 4,
    // while image 5 leads to the abort request below instead.
    if (record.controllerOption == kStepOption && record.frameLimitMode != 0 && imageComplete &&
        !lastImage) {
        std::array<uint8_t, PCIRequest::kStatusAnswerBytes> answer{};
        Channel().Send(PCIRequest::kFrameLimit, {}, answer);
    }
    if (lastFrames) {
        // The flag falls before driverEvent and acquisitionDoneEvent are signalled below, so a
        // waiter woken by them reads the acquisition as ended.
        StoreShared(words.acquiring, 0u);
        if (record.doubleStepping != 0) {
            mHead.ControlAcquisitionState(kAbortedRequest);
        }
    }
    // This depends on the image number alone and not on lastFrames, so either kind of frame event
    // can send the abort and close the shutter.
    if (lastImage) {
        std::array<uint8_t, PCIRequest::kStatusAnswerBytes> answer{};
        Channel().Send(PCIRequest::kAbortAcquisition, {}, answer);
        mHead.WriteShutterControl(false);
    }
    // Report mode 0 signals driverEvent at each handled frame event; any other mode waits until no
    // frames are left over in an image. The done event after it is signalled in both cases.
    if (OrvelDevice::LoadShared(record.reportMode) == 0u || imageComplete) {
        SetIfPresent(record.driverEvent);
    }
    record.acquisitionDoneEvent.Signal();
}

void TPCIEventHandler::HandleEndOfExposure() const {
    // Only the success of the request counts here; the answer's two words are not used.
    if (!Channel().SendForStatus(PCIRequest::kCameraStatus)) {
        return;
    }
    SetIfPresent(NotifyRecord(mCameraIndex).acquisitionEvent);
}

// Kinetic series with metadata: image 1 starts a new table, later images add their stamps.
void TPCIEventHandler::KeepTimeStamps(uint32_t imageNumber, uint32_t framesIntoImage) const {
    const CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    if (record.acquisitionMode != kKineticSeriesMode || !mHead.IsMetaDataEnabled() ||
        framesIntoImage != 0) {
        return;
    }
    TPCIImageTimeStamps& stamps = PCIImageTimeStamps(mCameraIndex);
    if (imageNumber == 1) {
        TSystemTime start;
        GetCurrentSystemTime(&start);
        // The table gets the wall-clock start together with a reading of the same microsecond
        // clock that the later stamps use.
        stamps.StartSeries(record.seriesLength, start, Microseconds());
    } else if (imageNumber > 1 && imageNumber <= record.seriesLength) {
        // Numbers outside the series get no stamp: with a length of 5, image 0 and images from 6
        // on are ignored.
        stamps.StampImage(imageNumber, Microseconds());
    }
}

// The head's frame counter is 16 bits wide: it is restarted before it wraps.
void TPCIEventHandler::KeepFrontEndCounter(uint32_t frameCounter) const {
    if (!mHead.UsesFrameCounterWrap()) {
        return;
    }
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    CameraWords& words = Words(mCameraIndex);
    const uint32_t mode = record.acquisitionMode;
    if (mode == kWrappingCounterMode) {
        if (record.frontEndCounter < kFrontEndCounterLimit) {
            ++record.frontEndCounter;
            return;
        }
        // The counter runs up to 32500; the next call sets it to 1 and writes 0x00, then 0x01, to
        // the head's register.
        record.frontEndCounter = 1;
        mHead.I2CWrite(kFrontEndDevice, kFrameCounterRegister, 0x00);
        mHead.I2CWrite(kFrontEndDevice, kFrameCounterRegister, 0x01);
        return;
    }
    if (mode != kRestartingCounterModeA && mode != kRestartingCounterModeB) {
        return;
    }
    // A frame counter of 0 normally just adds one. Once the front-end counter has reached 32500,
    // the call goes on to the comparison below, which a reset count of 0 meets at once (0 <= 0).
    if (frameCounter == 0 && record.frontEndCounter < kFrontEndCounterLimit) {
        ++record.frontEndCounter;
    } else if (static_cast<double>(words.frontEndResetCount) * kFramesPerCounterRestart <=
               static_cast<double>(frameCounter)) {
        mHead.RestartFrameCounter();
        record.frontEndCounter = 1;
        // Each restart moves the next threshold up by 61750 frames: with a count of 1 it comes at
        // frame 61750, and with a count of 2 at frame 123500.
        ++words.frontEndResetCount;
    } else {
        ++record.frontEndCounter;
    }
}

}  // namespace OrvelDevice
