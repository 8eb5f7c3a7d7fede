// The USB camera's event handler thread and the event set it waits on.
#include "device/USBEventHandler.h"

#include <thread>

#include "acquisition/CircularBuffer.h"
#include "device/Device.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "util/Clock.h"

namespace OrvelDevice {
namespace {

// Turns the events raised for a USB camera into notifications, signals and status words on one
// handler thread. Raise marks an event as pending in TUSBDeviceEvents; Run takes one at a time
// with WaitAny, passes it to Handle and reports Done, which is what WaitIdle waits for. Start
// resets the camera's shared records before the thread exists, and Stop raises the exit event and
// joins the thread. Work that depends on the run's parameters or state takes the device's
// acquisition state lock.
constexpr int32_t kHighestPriority = 2;
constexpr uint32_t kHeadErrorStatus = 20019;
constexpr uint32_t kFastKineticsMode = 4;
constexpr uint32_t kSingleScanMode = 0;
constexpr uint32_t kRunTillAbortModeA = 5;
constexpr uint32_t kRunTillAbortModeB = 7;
constexpr uint32_t kUsbQuellProduct = 15;

// These modes have no series length to reach, so HandleFrames does not end their acquisition by
// frame count.
bool IsContinuousMode(uint32_t mode) {
    return mode == kSingleScanMode || mode == kRunTillAbortModeA || mode == kRunTillAbortModeB;
}

// Heads whose end of acquisition comes from the end-of-exposure pipe, not from the frames.
bool SignalsAtEndOfExposureOnly(uint32_t productId) {
    return productId == 17 || productId == 18 || productId == 14;
}

void SetIfPresent(const OrvelUtility::TWaitHandle& event) {
    if (event) {
        event->Set();
    }
}

void SetDoneEvent(CameraNotifyRecord& record) {
    record.acquisitionDoneEvent.Signal();
}

bool SignalsOnFrames(CameraNotifyRecord& record) {
    return LoadShared(record.signalOnFramesFlags[0]) == 1 ||
           LoadShared(record.signalOnFramesFlags[1]) == 1;
}

}  // namespace

// Pending events are flags, not a queue: an event raised twice before the handler takes it is
// delivered once. Handlers therefore read the current state, such as FramesReceived, and do not
// count deliveries. Event numbers out of range are dropped.
void TUSBDeviceEvents::Raise(uint32_t event) {
    if (event >= USBEvent::kCount) {
        return;
    }
    {
        std::lock_guard lock(mMutex);
        mPending.set(event);
        mReason = event;
    }
    // The handler thread and the WaitIdle callers share this condition variable with different
    // predicates, so waking just one could wake the wrong one.
    mChanged.notify_all();
}

uint32_t TUSBDeviceEvents::WaitAny() {
    std::unique_lock lock(mMutex);
    OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                    [this] { return mPending.any(); });
    uint32_t event = 0;
    // Takes the lowest pending number first: with 2 and 5 pending it returns 2 and leaves 5 for
    // the next call. The search ends because the wait returns with at least one flag set.
    while (!mPending.test(event)) {
        ++event;
    }
    mPending.reset(event);
    // Set under the same lock as the reset above, so WaitIdle cannot find the event neither
    // pending nor in progress. Each WaitAny needs a Done afterwards.
    mBusy = true;
    return event;
}

void TUSBDeviceEvents::Done() {
    {
        std::lock_guard lock(mMutex);
        mBusy = false;
    }
    mChanged.notify_all();
}

// Must not be called from within a handler: the busy flag clears only after Handle returns, so the
// wait could not succeed.
bool TUSBDeviceEvents::WaitIdle(uint32_t timeoutMs) {
    std::unique_lock lock(mMutex);
    return OrvelUtility::SdkClock::WaitFor(mChanged, lock, timeoutMs,
                                           [this] { return !mBusy && mPending.none(); });
}

TUSBEventHandler::TUSBEventHandler(uint32_t cameraIndex, IUSBEventHandlerDevice& device,
                                   IUSBDeviceHeadController& head)
    : mCameraIndex(cameraIndex), mDevice(device), mHead(head) {}

TUSBEventHandler::~TUSBEventHandler() {
    Stop();
}

bool TUSBEventHandler::Start() {
    if (IsRunning()) {
        return false;
    }
    // Has to precede the thread, which uses mExitDone and the records. It also clears the
    // registered event pointers, so events must be registered after Start.
    PrepareRecords();
    mThread = OrvelUtility::StartThread([this] { Run(); }, kHighestPriority);
    return IsRunning();
}

void TUSBEventHandler::Raise(uint32_t event) {
    mEvents.Raise(event);
}

void TUSBEventHandler::Stop() {
    // The handler thread cannot join itself, so a call from there does nothing.
    if (!IsRunning() || IsHandlerThread()) {
        return;
    }
    mEvents.Raise(USBEvent::kExit);
    mThread.mThread.join();
    FrameCallbackRecord& callback = FrameCallback(mCameraIndex);
    // The record holds a bare pointer to this handler's event, so it is cleared before the event
    // is destroyed, but only if it still points to this one.
    if (callback.exitDoneEvent == mExitDone.get()) {
        callback.exitDoneEvent = nullptr;
    }
    mExitDone.reset();
}

bool TUSBEventHandler::IsHandlerThread() const {
    return mThread.mThread.get_id() == std::this_thread::get_id();
}

bool TUSBEventHandler::WaitIdle(uint32_t timeoutMs) {
    return mEvents.WaitIdle(timeoutMs);
}

void TUSBEventHandler::PrepareRecords() {
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    for (size_t i = 0; i < kCameraMessageNames.size(); ++i) {
        record.messageIds[i] = OrvelPlatform::RegisterWindowMessage(kCameraMessageNames[i]);
    }
    record.driverEvent = nullptr;
    record.commsLostEvent = nullptr;
    record.usbEventB = nullptr;
    record.acquisitionEvent = nullptr;
    record.phosphorEvent = nullptr;
    record.tecEvent = nullptr;
    record.frontEndEvent = nullptr;
    StoreShared(record.phosphorFlag, 0u);
    StoreShared(record.tecFlag, 0u);
    StoreShared(record.frontEndFlag, 0u);
    StoreShared(record.usbStatusWord, 0u);

    SpoolRecord& spool = Spool(mCameraIndex);
    spool.status = 0;
    spool.mode = 0;
    spool.value = 0;
    spool.full = 0;
    spool.enabled = 1;

    mExitDone = std::make_unique<OrvelUtility::TOrvelEvent>(/*manualReset=*/true, false);
    FrameCallbackRecord& callback = FrameCallback(mCameraIndex);
    callback.wordsA.fill(0);
    callback.wordsB.fill(0);
    callback.wordsB.back() = 1;
    callback.handlerExited = 0;
    callback.exitDoneEvent = mExitDone.get();
}

void TUSBEventHandler::Run() {
    for (;;) {
        const uint32_t event = mEvents.WaitAny();
        if (event == USBEvent::kExit) {
            // Stored before the event is set, so whoever wakes on the event finds the flag already
            // there.
            FrameCallback(mCameraIndex).handlerExited = 1;
            mExitDone->Set();
            mEvents.Done();
            return;
        }
        Handle(event);
        mEvents.Done();
    }
}

void TUSBEventHandler::Handle(uint32_t event) {
    switch (event) {
        case USBEvent::kHeadError:
            HandleHeadError();
            return;
        case USBEvent::kFramesReady:
        case USBEvent::kLastFrames:
            HandleFrames(event == USBEvent::kLastFrames);
            return;
        case USBEvent::kEndOfExposure:
            HandleEndOfExposure();
            return;
        case USBEvent::kPhosphor:
        case USBEvent::kTec:
        case USBEvent::kFrontEnd:
            HandleHeadFlag(event);
            return;
        default:  // events 8 and 9 carry nothing
            return;
    }
}

void TUSBEventHandler::HandleHeadError() {
    OrvelUtility::TAutoOrvelCriticalSection state(&mDevice.AcquisitionStateLock());
    NotifyAcquisitionEvent(kHeadErrorStatus, 0, 0, mCameraIndex);
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    // In report mode 0 the driver event is set for any error; otherwise only if the last frame
    // report ended on a whole image. The done event is signalled either way.
    if (LoadShared(record.reportMode) == 0u || mLastRemainder == 0) {
        SetIfPresent(record.driverEvent);
    }
    SetDoneEvent(record);
}

// Copies the three values under one hold of the lock, so they belong together, and HandleFrames
// goes on with the copy after the lock is free. The substitute of 1 also keeps its division by
// framesPerImage from dividing by zero.
TUSBEventHandler::RunParameters TUSBEventHandler::ReadRunParameters() {
    OrvelUtility::TAutoOrvelCriticalSection state(&mDevice.AcquisitionStateLock());
    const CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    // A parameter record that never came leaves 0 frames per image: frames count as images.
    return {record.framesPerImage == 0 ? 1 : record.framesPerImage, record.seriesLength,
            record.acquisitionMode};
}

void TUSBEventHandler::HandleFrames(bool lastFrames) {
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    // Heads 14, 17 and 18 are left to HandleEndOfExposure while their pipe is read, so they are
    // not signalled for the frames as well. Without the pipe they are signalled here like other
    // heads.
    if ((!SignalsAtEndOfExposureOnly(record.productId) || !mDevice.ReadsEndOfExposurePipe()) &&
        SignalsOnFrames(record) && record.acquisitionEvent) {
        mDevice.SignalAcquisitionEvent();
    }
    const RunParameters run = ReadRunParameters();
    const uint32_t framesPerImage = run.framesPerImage;
    uint32_t count = mDevice.FramesReceived();
    // With 2 frames per image, 7 frames give 3 completed images and a remainder of 1.
    uint32_t imagesCompleted = count / framesPerImage;
    const uint32_t remainder = count % framesPerImage;
    mLastRemainder = remainder;

    // Only at a whole image, and for the image that comes next: after 3 completed images the step
    // for image 4 is applied.
    if (remainder == 0 && record.productId == kUsbQuellProduct && mHead.IsKineticGateStepping()) {
        mHead.ApplyKineticGateStep(static_cast<int32_t>(imagesCompleted + 1));
    }
    const uint32_t mode = run.acquisitionMode;
    if (mHead.UsesFrameCounterWrap() && IsContinuousMode(mode) && mHead.HasI2CControlPath()) {
        OrvelUtility::TAutoOrvelCriticalSection state(&mDevice.AcquisitionStateLock());
        KeepFrontEndCounter(count);
    }
    if (mode == kFastKineticsMode && !mHead.IsHeadFrameParameterSet()) {
        imagesCompleted = run.seriesLength;
        count = run.seriesLength;
    }
    if (count != 0) {
        FrameCallback(mCameraIndex).frameListener.Update(count);
    }

    // Taken only after the frame listener has run, and held to the end, so the report, the frame
    // counter and the acquiring flag change as one step.
    OrvelUtility::TAutoOrvelCriticalSection state(&mDevice.AcquisitionStateLock());
    NotifyAcquisitionEvent(0, static_cast<int32_t>(imagesCompleted),
                           static_cast<int32_t>(remainder), mCameraIndex);
    CameraWords& words = Words(mCameraIndex);
    StoreShared(words.lastFrameCounter, imagesCompleted);
    // Widened before multiplying: 70000 images of 70000 frames are 4900000000, more than 32 bits
    // hold.
    const uint64_t seriesFrames = uint64_t{run.seriesLength} * framesPerImage;
    // A series of 10 images with 3 frames each ends at frame 30. Up to frame 29, and in continuous
    // modes at any count, the driver and done events are signalled instead.
    if (!IsContinuousMode(mode) && count >= seriesFrames) {
        // A camera that reads on after its series sends reports the ended series must not act
        // on: the abort would read the next acquisition's parameters while they are written,
        // or end that acquisition once it has started.
        if (LoadShared(words.acquiring) != 0) {
            mDevice.EndAcquisition();
        }
    } else {
        SetIfPresent(record.driverEvent);
        SetDoneEvent(record);
    }
    // Comes after the series check, which reads the same flag: cleared earlier, it would keep
    // EndAcquisition from being called.
    if (lastFrames) {
        StoreShared(words.acquiring, 0u);
    }
}

// The head's frame counter is 16 bits wide: it is restarted before it wraps.
void TUSBEventHandler::KeepFrontEndCounter(uint32_t count) {
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    CameraWords& words = Words(mCameraIndex);
    const uint32_t counter = LoadShared(record.frontEndCounter);
    if (count == 0 && counter < kFrontEndCounterLimit) {
        StoreShared(record.frontEndCounter, counter + 1);
        return;
    }
    const uint32_t resets = LoadShared(words.frontEndResetCount);
    // The threshold grows with each restart: 0 restarts so far means the first nonzero count
    // restarts the counter, and after 2 it takes twice kFramesPerCounterRestart. The product is
    // formed in double, so it cannot wrap at 32 bits.
    if (static_cast<double>(count) >= static_cast<double>(resets) * kFramesPerCounterRestart) {
        mHead.ResetFrontEndCounter();
        StoreShared(record.frontEndCounter, 1u);
        StoreShared(words.frontEndResetCount, resets + 1);
        return;
    }
    StoreShared(record.frontEndCounter, counter + 1);
}

void TUSBEventHandler::HandleEndOfExposure() {
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    if (SignalsOnFrames(record) && record.acquisitionEvent) {
        mDevice.SignalAcquisitionEvent();
    }
}

void TUSBEventHandler::HandleHeadFlag(uint32_t event) {
    CameraNotifyRecord& record = NotifyRecord(mCameraIndex);
    switch (event) {
        case USBEvent::kPhosphor:
            SetIfPresent(record.phosphorEvent);
            StoreShared(record.phosphorFlag, 1u);
            return;
        case USBEvent::kTec:
            SetIfPresent(record.tecEvent);
            StoreShared(record.tecFlag, 1u);
            return;
        // Stands for kFrontEnd, since Handle passes on only the three head events.
        default:
            SetIfPresent(record.frontEndEvent);
            StoreShared(record.frontEndFlag, 1u);
            return;
    }
}

}  // namespace OrvelDevice
