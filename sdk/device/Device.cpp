// The camera device interface: construction of the shared part, the behaviour shared by both
// transports, and the acquisition-event notification that both event handlers call.
#include "device/Device.h"

#include <string>

#include "device/DelayGeneratorSteps.h"
#include "device/DeviceHeadController.h"
#include "device/EventHandlerCallBound.h"
#include "device/SharedWord.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/OrvelException.h"

using OrvelDevice::CameraNotifyRecord;
using OrvelDevice::TCameraMessage;

namespace {

// Holds the settings and default answers common to the camera devices and spreads each acquisition
// event to those who wait for it. The setters copy values into the camera's shared notification
// record, because event handling works from that record and the camera index, not from the Device
// object. NotifyAcquisitionEvent stores the status and progress, moves the delay generator,
// restarts the head's frame counter at the end of a series, and posts to a client window. The
// progress, frame counter and spool getters read the shared tables back. Settings for the delay
// generator belong in the record before the series starts.
constexpr int32_t kNoTimeStamps = 1;
constexpr int32_t kCircularBufferNotSized = 4;
constexpr uint32_t kFrameCounterRestartTriggerMode = 7;
constexpr uint8_t kFrontEndDevice = 0x70;
constexpr uint8_t kFrameCounterRegister = 0x23;
// The camera's error code for an invalid camera index.
constexpr int32_t kBadCameraIndex = 20066;

// Runs in the constructor's initialiser list, so a bad index throws before any member function can
// use it on the per-camera tables: 7 passes, 8 throws with code 20066.
uint32_t ValidCameraIndex(uint32_t cameraIndex) {
    if (cameraIndex >= OrvelDevice::kCameraCount) {
        throw TOrvelException(
            ("Device: camera index " + std::to_string(cameraIndex) + " is outside 0 to 7").c_str(),
            kBadCameraIndex);
    }
    return cameraIndex;
}

// Both ends are included, and the range does not overlap the acquisition codes below, so a code
// updates at most one of the two status words.
bool IsTemperatureStatus(uint32_t statusCode) {
    return statusCode >= 20034 && statusCode <= 20040;
}

// Codes outside this list, among them 0 for a frame event, leave the stored acquisition status as
// it was.
bool IsAcquisitionStatus(uint32_t statusCode) {
    switch (statusCode) {
        case 20017:
        case 20018:
        case 20019:
        case 20022:
        case 20025:
            return true;
        default:
            return false;
    }
}

// An id of 0 in the record means none has been stored, and the message is then registered by its
// name.
uint32_t PostMicroMessageId(const CameraNotifyRecord& record) {
    const uint32_t registered =
        record.messageIds[static_cast<size_t>(TCameraMessage::PostMicroMessage)];
    if (registered != 0) {
        return registered;
    }
    return OrvelPlatform::RegisterWindowMessage(
        OrvelDevice::kCameraMessageNames[static_cast<size_t>(TCameraMessage::PostMicroMessage)]);
}

}  // namespace

Device::Device(uint32_t cameraIndex) : mCameraIndex(ValidCameraIndex(cameraIndex)) {
    mBackgroundCalculationMessage =
        OrvelPlatform::RegisterWindowMessage("PERAN_MICROBGCALCULATION");
    mPostMicroMessage = OrvelPlatform::RegisterWindowMessage("PERAN_POSTMICROMESSAGE");
    mAbortAcquisitionMessage = OrvelPlatform::RegisterWindowMessage("PERAN_ABORTACQUISITION");
}

uint32_t Device::GetMemorySizeMB(uint32_t& sizeMB) {
    sizeMB = kDefaultBufferSizeMB;
    return kSuccess;
}

// Returns at once when the camera has no idle event or the handler is idle. Otherwise it waits
// until the shared deadline and answers kEventHandlerBusy, which tells the caller that the handler
// may still be running.
uint32_t Device::WaitForEventHandler() {
    OrvelUtility::TOrvelEvent* const idle =
        OrvelDevice::FrameCallback(mCameraIndex).handlerIdleEvent;
    // A handler found idle fixes no deadline: the call's bound counts from the first wait that
    // finds it busy. The idle event is reset by hand, so the look leaves it as it is.
    if (idle == nullptr || idle->Wait(0)) {
        return kSuccess;
    }
    if (idle->WaitUntilRealTime(TEventHandlerCallBound::Deadline())) {
        return kSuccess;
    }
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << "Event handler of camera " << mCameraIndex << " still busy "
               << TEventHandlerCallBound::kBoundMs
               << " ms (real time) after the call first found it busy";
    }
    return kEventHandlerBusy;
}

uint32_t Device::SetAcquisitionWordA(uint32_t word) {
    mAcquisitionWordA = word;
    return kSuccess;
}

uint32_t Device::SetAcquisitionWordB(uint32_t word) {
    mAcquisitionWordB = word;
    return kSuccess;
}

uint32_t Device::SetAcquisitionWordC(uint32_t word) {
    mAcquisitionWordC = word;
    return kSuccess;
}

// The mode is kept twice: in the object, and in the record for code that knows only the camera
// index.
uint32_t Device::SetFrameLimitMode(uint32_t mode) {
    mFrameLimitMode = mode;
    Notify().frameLimitMode = mode;
    return kSuccess;
}

bool Device::SetFrameDoneEvent(OrvelUtility::TOrvelEvent* event) {
    Notify().acquisitionDoneEvent.Attach(event);
    return true;
}

uint32_t Device::RegisterHeadController(IDeviceHeadController* head) {
    // The device's threads read it while the head controller attaches or detaches itself.
    OrvelDevice::StoreShared(Notify().headController, head);
    return kSuccess;
}

uint32_t Device::SetFrameListener(TCircularBuffer* listener) {
    OrvelDevice::FrameCallback(CameraIndex()).frameListener.Set(listener);
    return kSuccess;
}

uint32_t Device::GetSpoolStatus(uint32_t& status) {
    status = OrvelDevice::Spool(CameraIndex()).status;
    return kSuccess;
}

uint32_t Device::GetLastFrameCounter(uint32_t& counter) {
    counter = OrvelDevice::LoadShared(OrvelDevice::Words(CameraIndex()).lastFrameCounter);
    return kSuccess;
}

// Both counts come from a single load of the progress, so they are not gathered by two separate
// reads between which an event could fall.
uint32_t Device::GetAcquisitionProgress(int32_t& framesIntoImage, int32_t& imagesCompleted) {
    const OrvelDevice::AcquisitionProgress progress =
        OrvelDevice::LoadAcquisitionProgress(CameraIndex());
    framesIntoImage = progress.framesIntoImage;
    imagesCompleted = progress.imagesCompleted;
    return kSuccess;
}

// The default succeeds without writing the outputs, so a caller must set them beforehand.
uint32_t Device::GetDeviceDetails(uint16_t& /*vendorId*/, uint16_t& /*productId*/,
                                  uint16_t& /*release*/, uint16_t& /*usbVersion*/) {
    return kSuccess;
}

uint32_t Device::ReConnect() {
    return kSuccess;
}

// The record's copy is the one the stepping code uses to address the instrument and to tell
// whether the head's own generator is in use.
uint32_t Device::SetDelayGeneratorType(int32_t board, int16_t address, uint32_t type) {
    mDdgBoard = board;
    mDdgAddress = address;
    mDdgType = type;
    CameraNotifyRecord& record = Notify();
    record.ddgBoard = board;
    record.ddgAddress = address;
    record.ddgType = type;
    return kSuccess;
}

// Chooses integer stepping by clearing `doubleStepping`; whichever of this and SetDDGGateTimes
// runs last decides the mode. Values count units of 1000 ps: a delay of 5 with a step of 2 starts
// at 5000 ps and goes to 7000 ps after the first image. The steps advance the record's delay,
// while the member keeps the value set here.
uint32_t Device::SetDDGGateSteps(uint32_t stepDelay, uint32_t delayStep, uint32_t stepWidth) {
    mStepDelay = stepDelay;
    mDelayStep = delayStep;
    mStepWidth = stepWidth;
    CameraNotifyRecord& record = Notify();
    record.stepDelay = stepDelay;
    record.delayStep = delayStep;
    record.stepWidth = stepWidth;
    record.doubleStepping = 0;
    return kSuccess;
}

// Chooses double stepping, with times in picoseconds. The steps add to the record's `gateDelay`
// and leave the member alone. `flagA` goes with the head's gate-mode step and `flagB` with its
// front-end timing write.
uint32_t Device::SetDDGGateTimes(double gateDelay, double gateWidth, uint8_t flagA, uint8_t flagB) {
    mGateDelay = gateDelay;
    mGateWidth = gateWidth;
    CameraNotifyRecord& record = Notify();
    record.gateDelay = gateDelay;
    record.gateWidth = gateWidth;
    record.flagA = flagA;
    record.flagB = flagB;
    record.doubleStepping = 1;
    return kSuccess;
}

uint32_t Device::SetTriggerMode(uint32_t mode) {
    Notify().triggerMode = mode;
    return kSuccess;
}

// Mode 0 makes NotifyAcquisitionEvent store the frames into the image with every event. Other
// modes store just the image count, unless a client window is set.
uint32_t Device::SetEventReportMode(uint32_t mode) {
    OrvelDevice::StoreShared(Notify().reportMode, mode);
    return kSuccess;
}

// Takes effect only in double stepping, which this call does not switch on. With function 3
// (linear), A = 1000 and B = 500, the step after image 2 is 2 * 500 + 1000 = 2000 ps. A function
// number above 3 gives a step of 0, so the gate stays put.
uint32_t Device::SetDDGStepFunction(uint32_t function, double coefficientA, double coefficientB) {
    CameraNotifyRecord& record = Notify();
    record.stepFunction = function;
    record.coefficientA = coefficientA;
    record.coefficientB = coefficientB;
    return kSuccess;
}

// The default leaves all three limits untouched.
void Device::GetCircularBufferLimits(uint32_t /*pixelCount*/, int32_t& /*minimum*/,
                                     int32_t& /*maximum*/, int32_t& /*defaultSize*/) {}

int32_t Device::SetCircularBufferSize(uint32_t /*pixelCount*/, uint32_t /*sizeMB*/) {
    return kCircularBufferNotSized;
}

bool Device::SupportsAcquisitionMode(uint32_t /*mode*/) {
    return false;
}

// The shared part has no event thread of its own to offer, so callers must expect a null handle.
OrvelUtility::TWaitHandle Device::GetEventThreadHandle() {
    return nullptr;
}

uint32_t Device::GetCardType() {
    return mCardType;
}

// Answers 1 for no time stamps and writes neither the start time nor the span.
int32_t Device::GetImageTimeStamps(TSystemTime& /*startTime*/, std::span<float> /*times*/) {
    return kNoTimeStamps;
}

// The default always reports the link as present.
uint32_t Device::IsLinkLost(int32_t& lost) {
    lost = 0;
    return kSuccess;
}

uint32_t Device::ReservedNotSupported1(uint32_t /*first*/, uint32_t /*second*/) {
    return kNotAvailable;
}

uint32_t Device::ReservedNotSupported2(uint32_t /*word*/) {
    return kNotAvailable;
}

uint32_t Device::SetUSBOptionValue(bool /*enable*/, float /*value*/) {
    return kSuccess;
}

// Succeeds without writing `enable` or `value`, so success alone does not mean they hold a
// setting.
uint32_t Device::GetUSBOptionValue(bool& /*enable*/, float& /*value*/) {
    return kSuccess;
}

void NotifyAcquisitionEvent(uint32_t statusCode, int32_t imagesCompleted, int32_t framesIntoImage,
                            uint32_t cameraIndex) {
    // An index outside the tables is ignored rather than thrown on, unlike in the constructor.
    if (cameraIndex >= OrvelDevice::kCameraCount) {
        return;
    }
    CameraNotifyRecord& record = OrvelDevice::NotifyRecord(cameraIndex);
    OrvelDevice::StoreShared(record.lastStatusCode, statusCode);
    // The frames into the image are kept when every frame is reported, and for a client window.
    if (OrvelDevice::LoadShared(record.reportMode) == 0u || record.clientWindow != 0) {
        OrvelDevice::StoreAcquisitionProgress(cameraIndex, {imagesCompleted, framesIntoImage});
    } else {
        // Stores the image count alone, leaving the frames into the image to the other branch.
        OrvelDevice::StoreImagesCompleted(cameraIndex, imagesCompleted);
    }
    // The step runs on the caller's thread and changes the delay in the record. The last image of
    // a series is left out, as no further image needs a new delay.
    if (IsGateStepEvent(record, statusCode, imagesCompleted, framesIntoImage)) {
        StepDelayGenerator(record, imagesCompleted);
    }

    // Loaded once into a local, so the null test and the calls below use the same pointer even if
    // the head controller detaches itself meanwhile.
    IDeviceHeadController* const head = OrvelDevice::LoadShared(record.headController);
    // The sign test comes before the cast, since -1 would turn into 4294967295 and could match a
    // series of that length.
    const bool seriesComplete =
        imagesCompleted >= 0 && static_cast<uint32_t>(imagesCompleted) == record.seriesLength;
    if (head != nullptr && head->HasI2CControlPath() &&
        record.triggerMode == kFrameCounterRestartTriggerMode && seriesComplete) {
        // The register must go to 0 first and then to 1; the two writes together restart the
        // counter, so their order matters.
        head->I2CWrite(kFrontEndDevice, kFrameCounterRegister, 0x00);
        head->I2CWrite(kFrontEndDevice, kFrameCounterRegister, 0x01);
    }

    // Frame events have status 0 and post nothing; the window hears only of other codes, carried
    // in the first message parameter.
    if (record.clientWindow != 0 && statusCode != 0) {
        OrvelPlatform::PostWindowMessage(record.clientWindow, PostMicroMessageId(record),
                                         statusCode, 0);
    }

    OrvelDevice::CameraWords& words = OrvelDevice::Words(cameraIndex);
    // The words keep the latest code of each kind, so a temperature report does not overwrite the
    // acquisition status. The codes stay below 65536 and fit the 16-bit words.
    if (IsTemperatureStatus(statusCode)) {
        OrvelDevice::StoreShared(words.temperatureStatus, static_cast<uint16_t>(statusCode));
    } else if (IsAcquisitionStatus(statusCode)) {
        OrvelDevice::StoreShared(words.acquisitionStatus, static_cast<uint16_t>(statusCode));
    }
}
