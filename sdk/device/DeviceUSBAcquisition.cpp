// The USB camera device's acquisition start and abort and its acquisition state.
#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "device/CypressCombo.h"
#include "device/DelayGeneratorSteps.h"
#include "device/DeviceUSB.h"
#include "device/DeviceUSBRequests.h"
#include "device/DeviceUSBTrace.h"
#include "device/SharedWord.h"
#include "util/Clock.h"
#include "util/SystemTime.h"

using OrvelDevice::LoadShared;
using OrvelDevice::StoreShared;
using OrvelUsb::TraceVerbose;
using OrvelUtility::TAutoOrvelCriticalSection;

namespace {

constexpr uint32_t kSingleScanMode = 0;
constexpr uint32_t kFastKineticsMode = 4;
// Single scans counted on the head's frame counter before it is restarted.
constexpr uint32_t kSingleScanCounterLimit = 21666;
constexpr uint32_t kAbortedRequest = 5;
constexpr int32_t kStatusThreadPriority = 1;
constexpr int32_t kIdleState = 1;
constexpr int32_t kAcquiringState = 3;
constexpr int32_t kSpoolFullState = 4;
constexpr uint8_t kMetadataCounterReset = 0x81;
constexpr uint8_t kMetadataCounterRun = 0x01;
constexpr uint8_t kFrameCounterRun = 0x01;
constexpr uint32_t kReadStepPollMs = 10;
// An abort waits this long for the read step: once the acquisition has stopped the step ends
// within one slice of its frame wait, unless the USB stack holds its read; then its data is
// discarded when it comes.
constexpr uint32_t kAbortReadWaitMs = 2000;
// An abort waits this long for the event handler to report the stopped run's last frames; it
// goes on without it only when the handler is held up by a lock the caller holds.
constexpr uint32_t kAbortHandlerWaitMs = 2000;
// A first start lets the event handler report what an earlier run read, before counts restart.
constexpr uint32_t kHandlerDrainMs = 1000;

// Kolm-XL and Kolm-L heads send IRIG records, so a new run clears their table.
bool SendsIrigRecords(uint32_t productId) {
    return productId == 22 || productId == 26;
}

void SetIfPresent(const OrvelUtility::TWaitHandle& event) {
    if (event) {
        event->Set();
    }
}

uint32_t FirstFailure(std::initializer_list<uint32_t> results) {
    for (const uint32_t result : results) {
        if (result != Device::kSuccess) {
            return result;
        }
    }
    return Device::kSuccess;
}

}  // namespace

bool DeviceUSB::IsAcquiring() const {
    return LoadShared(OrvelDevice::Words(CameraIndex()).acquiring) != 0;
}

// The frame layout, byte order and transfer buffer of the acquisition the head controller has
// prepared; nothing of the device changes here.
uint32_t DeviceUSB::MakeTransferPlan(TTransferPlan& plan) {
    const OrvelDevice::CameraNotifyRecord& record = Notify();
    uint64_t pixels = mHeadController.GetFramePixelCount();
    if (record.acquisitionMode == kFastKineticsMode && !mHeadController.IsHeadFrameParameterSet()) {
        pixels *= record.seriesLength;
    }
    if (pixels == 0 || pixels > UINT32_MAX) {
        return kAcquisitionBufferUnusable;
    }
    plan.layout = {static_cast<uint32_t>(pixels), mBytesPerPixel, record.metadataFlag != 0,
                   mStatusBlock.GetBlockSize()};
    if (!plan.layout.IsValid()) {
        return kAcquisitionBufferUnusable;
    }
    plan.framesPerTransfer = static_cast<uint32_t>(std::max(record.framesPerTransfer, 1));
    plan.framesPerImage = std::max(record.framesPerImage, 1u);
    plan.bufferImages = mBufferImages;
    plan.conversion.bytesPerPixel = mBytesPerPixel;
    plan.conversion.nativeOrder =
        (mHeadController.IsUSBPlatformProduct() && mHeadController.GetFrontEndBoardId() >= 3) ||
        mHeadController.IsTirelOrPemrin();
    plan.conversion.photonCountingMode = mPhotonCountingMode;
    plan.conversion.photonCountingLow = mPhotonCountingLow;
    plan.conversion.photonCountingHigh = mPhotonCountingHigh;
    const uint64_t transferBytes = plan.layout.TransferBytes(plan.framesPerTransfer);
    if (transferBytes > static_cast<uint64_t>(INT32_MAX)) {
        return kAcquisitionBufferUnusable;
    }
    try {
        plan.buffer = std::make_shared<std::vector<uint8_t>>(transferBytes);
    } catch (const std::bad_alloc&) {
        return kAcquisitionBufferUnusable;
    }
    return kSuccess;
}

// Every image slot of the series must lie inside the ring buffer; rules that write no pixels
// need none.
bool DeviceUSB::RingHolds(const TTransferPlan& plan) const {
    TUSBPixelConversion conversion = plan.conversion;
    conversion.ringPixelType = mRingPixelType;
    const uint64_t slotBytes = conversion.SlotBytes(plan.layout.pixels);
    if (slotBytes == 0) {
        return true;
    }
    return mAcquisitionBuffer != nullptr && plan.bufferImages > 0 &&
           uint64_t{plan.bufferImages} * slotBytes <= mAcquisitionBufferSize;
}

uint32_t DeviceUSB::StartAcquisition() {
    if (mFirstStart && mEventHandler && !mEventHandler->IsHandlerThread()) {
        mEventHandler->WaitIdle(kHandlerDrainMs);
    }
    TAutoOrvelCriticalSection state(&mStateLock);
    TTransferPlan plan;
    if (const uint32_t planned = MakeTransferPlan(plan); planned != kSuccess) {
        return planned;
    }
    {
        std::lock_guard frames(mFrameMutex);
        if (!RingHolds(plan)) {
            return kAcquisitionBufferUnusable;
        }
        mPlan = std::move(plan);
    }
    CountFrontEndFrame();
    StartSeriesDelayGenerator(*this);
    OrvelDevice::CameraWords& words = OrvelDevice::Words(CameraIndex());
    StoreShared(words.frontEndResetCount, 1u);
    if (mFirstStart) {
        // A read step of the run before, still in the USB stack when that run was aborted, ends
        // within a slice now; the new run's first transfer must not go to it.
        WaitForReadStepEnd();
        StartRun();
    }
    OrvelDevice::CameraNotifyRecord& record = Notify();
    if (const OrvelUtility::TWaitHandle event = record.acquisitionEvent) {
        event->Reset();
    }
    // Acquiring before the camera starts, so that a transfer it announces at once is read.
    StoreShared(words.acquiring, 1u);
    const uint32_t started =
        OrvelVendorRequest(OrvelUsb::Request::kDecodeCmd, OrvelUsb::DecodeCommand::kStart, 0, 0,
                           OrvelUsb::kDirectionOut, nullptr);
    if (started != kSuccess) {
        StoreShared(words.acquiring, 0u);
        return started;
    }
    const uint32_t shutter = SetShutterState(true);
    mIdle = false;
    if ((LoadShared(record.signalOnFramesFlags[0]) != 0 ||
         LoadShared(record.signalOnFramesFlags[1]) != 0) &&
        ReadsEndOfExposurePipe()) {
        mPollWakeEvent->Set();
    }
    StartStatusThread();
    return shutter;
}

// Single scans on a head reached over I2C count on its 16-bit frame counter, restarted in time.
void DeviceUSB::CountFrontEndFrame() {
    OrvelDevice::CameraNotifyRecord& record = Notify();
    if (!mHeadController.HasI2CControlPath() || record.acquisitionMode != kSingleScanMode) {
        return;
    }
    const uint32_t counter = LoadShared(record.frontEndCounter);
    if (counter < kSingleScanCounterLimit) {
        StoreShared(record.frontEndCounter, counter + 1);
        return;
    }
    const uint8_t restart[2] = {OrvelUsb::kFrontEndFrameCounter, kFrameCounterRun};
    mHeadController.I2CBlockWrite(OrvelUsb::kFrontEndDevice, 2, restart);
    mHeadController.I2CBlockWrite(OrvelUsb::kFrontEndDevice, 2, restart);
    StoreShared(record.frontEndCounter, 1u);
}

// The first start after construction or an abort: new time-stamp tables and frame counts, the
// head's metadata frame counter from 1, and the start time the first frame is stamped from.
void DeviceUSB::StartRun() {
    OrvelDevice::CameraNotifyRecord& record = Notify();
    if (record.metadataFlag != 0) {
        ResetMetadataCounter();
    }
    TSystemTime now;
    GetCurrentSystemTime(&now);
    {
        std::lock_guard frames(mFrameMutex);
        mTimeStamps.StartRun(now, SendsIrigRecords(record.productId));
        mFramesReceived = 0;
        mReadPosition = 0;
        ++mRunGeneration;
    }
    mFirstStart = false;
    OrvelDevice::StoreAcquisitionProgress(CameraIndex(), {});
    if (const OrvelUtility::TWaitHandle event = record.driverEvent) {
        event->Reset();
    }
}

void DeviceUSB::ResetMetadataCounter() {
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kRwI2C, 0,
                   OrvelUsb::kFrontEndDevice);
    uint32_t transferred = 0;
    uint8_t reset[2] = {OrvelUsb::kFrontEndMetadata, kMetadataCounterReset};
    VendorRequest(2, &transferred, reset);
    uint8_t run[2] = {OrvelUsb::kFrontEndMetadata, kMetadataCounterRun};
    VendorRequest(2, &transferred, run);
}

// One status thread per acquisition: a second start of the same run keeps the one it has.
void DeviceUSB::StartStatusThread() {
    const OrvelUtility::TWaitHandle event = Notify().acquisitionEvent;
    if (!event || !GetStatusFlag() || mStatusThread) {
        return;
    }
    mAcqStatusEvent->SetEventHandle(event);
    try {
        mStatusThread = std::make_unique<OrvelUtility::TOrvelWorkThread>(mAcqStatusEvent.get(),
                                                                         kStatusThreadPriority);
    } catch (const std::bad_alloc&) {
        mStatusThread.reset();
    }
}

void DeviceUSB::StopStatusThread() {
    TAutoOrvelCriticalSection state(&mStateLock);
    if (!mStatusThread) {
        return;
    }
    mAcqStatusEvent->RequestStop();
    mStatusThread->WaitForExit();
    mStatusThread.reset();
}

bool DeviceUSB::WaitForReadStepEnd() {
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    while (mReadBusy) {
        if (OrvelUtility::SdkClock::Microseconds() - start >= uint64_t{kAbortReadWaitMs} * 1000) {
            return false;
        }
        SleepMilliseconds(kReadStepPollMs);
    }
    return true;
}

uint32_t DeviceUSB::SetFrameListener(TCircularBuffer* listener) {
    if (mEventHandler && !mEventHandler->IsHandlerThread()) {
        mEventHandler->WaitIdle(kHandlerDrainMs);
    }
    return Device::SetFrameListener(listener);
}

// The read step ends first and the event handler reports what it read, so nothing of the
// stopped run is reported once this returns and new parameters never meet a late report.
uint32_t DeviceUSB::AbortAcquisition() {
    const uint32_t abortCommand = StopReading();
    if (mEventHandler && !mEventHandler->IsHandlerThread() &&
        !mEventHandler->WaitIdle(kAbortHandlerWaitMs)) {
        TraceVerbose("AbortAcquisition",
                     [&] { return "Event handler still busy: " + std::to_string(mUsbHandle); });
    }
    TAutoOrvelCriticalSection state(&mStateLock);
    OrvelDevice::CameraNotifyRecord& record = Notify();
    ResetHeadFrameCounter(false);
    mFirstStart = true;
    {
        std::lock_guard frames(mFrameMutex);
        ++mRunGeneration;
        mPlan.conversion.nativeOrder = false;
    }
    TraceVerbose("AbortAcquisition",
                 [&] { return "Abort acquisition: " + std::to_string(mUsbHandle); });
    const uint32_t usbAbort = CypressCombo::GetInstance().USBDeviceAbort(mUsbHandle);
    StoreShared(record.frontEndCounter, 0u);
    mHeadController.ControlAcquisitionState(kAbortedRequest);
    StopStatusThread();
    const uint32_t shutter = SetShutterState(false);
    // Idle, and the end signalled, only now: a caller that sees the end and prepares the next
    // acquisition must not meet this abort still writing the head's gate state from the event
    // handler's thread.
    mIdle = true;
    SetIfPresent(record.driverEvent);
    record.acquisitionDoneEvent.Signal();
    return FirstFailure({abortCommand, usbAbort, shutter});
}

// Clears the acquiring flag, ends triggered transfers on the camera and waits for the read step;
// the abort command's result.
uint32_t DeviceUSB::StopReading() {
    TAutoOrvelCriticalSection state(&mStateLock);
    const OrvelDevice::CameraNotifyRecord& record = Notify();
    StoreShared(OrvelDevice::Words(CameraIndex()).acquiring, 0u);
    TakeBackPollWake();
    uint32_t abortCommand = kSuccess;
    if (record.triggerMode != 0 && record.framesPerTransfer > 1) {
        abortCommand = SendAbortCommand();
    }
    if (!WaitForReadStepEnd()) {
        TraceVerbose("AbortAcquisition",
                     [&] { return "Read step still waiting: " + std::to_string(mUsbHandle); });
    }
    return abortCommand;
}

uint32_t DeviceUSB::GetAcquisitionState(int32_t& state) {
    state = kIdleState;
    if (!mIdle || mReadBusy || IsAcquiring()) {
        state = kAcquiringState;
    }
    const OrvelDevice::SpoolRecord& spool = OrvelDevice::Spool(CameraIndex());
    if (spool.value == 1 && spool.full == 1) {
        state = kSpoolFullState;
    }
    return kSuccess;
}

// A driver that cannot name pipe 0x86 would read the status pipe instead, taking the bytes that
// announce frames away from the read thread: the acquisition would never end.
bool DeviceUSB::ReadsEndOfExposurePipe() const {
    return CypressCombo::GetInstance().ReadsNamedEndpoint();
}

void DeviceUSB::SignalAcquisitionEvent() {
    if (GetStatusFlag()) {
        mAcqStatusEvent->SignalAcquisitionEnd();
        return;
    }
    if (const OrvelUtility::TWaitHandle event = Notify().acquisitionEvent) {
        event->Set();
    }
}
