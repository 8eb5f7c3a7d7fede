// The per-series and per-image steps of a camera's delay generator. The GPIB binding is the
// process-wide one, so the steps find it also while no head controller holds it.
#include "device/DelayGeneratorSteps.h"

#include <cmath>
#include <limits>
#include <memory>

#include "ddg/GpibBus.h"
#include "device/Device.h"
#include "device/DeviceHeadController.h"
#include "device/ExternalDelayGenerator.h"
#include "device/SharedWord.h"

using OrvelDevice::CameraNotifyRecord;

namespace {

constexpr uint32_t kGateSteppingOption = 5;
constexpr uint32_t kInternalTrigger = 0;
constexpr double kPicosecondsPerStepUnit = 1000.0;
// The first value of the front-end timing write that leaves the head's own start value alone.
constexpr double kKeepFrontEndStart = -9999.0;

enum class TStepFunction : uint32_t { Constant = 0, Exponential = 1, Logarithmic = 2, Linear = 3 };

// The integer stepping values count units of 1000 ps; the product is taken in floating point, so
// delays beyond 4.29 ms do not wrap around 32 bits.
double Picoseconds(uint32_t stepUnits) {
    return static_cast<double>(stepUnits) * kPicosecondsPerStepUnit;
}

// The running step delay stops at the top of its 32 bits rather than wrapping to a short delay.
uint32_t SaturatingSum(uint32_t value, uint32_t increment) {
    const uint32_t room = std::numeric_limits<uint32_t>::max() - value;
    return increment > room ? std::numeric_limits<uint32_t>::max() : value + increment;
}

// The gate delay increment after image `n` with double stepping, in picoseconds.
double StepFunctionIncrement(const CameraNotifyRecord& record, int32_t n) {
    const double images = static_cast<double>(n);
    const double a = record.coefficientA;
    const double b = record.coefficientB;
    switch (static_cast<TStepFunction>(record.stepFunction)) {
        case TStepFunction::Constant:
            return a;
        case TStepFunction::Exponential:
            return a * std::exp(images * b);
        case TStepFunction::Logarithmic:
            return a * std::log(images * b);
        case TStepFunction::Linear:
            return images * b + a;
    }
    return 0.0;
}

bool IsHeadGenerator(const CameraNotifyRecord& record) {
    return record.ddgType == static_cast<uint32_t>(TDelayGeneratorType::Head);
}

bool IsLastImage(const CameraNotifyRecord& record, int64_t imageNumber) {
    return imageNumber == static_cast<int64_t>(record.seriesLength);
}

}  // namespace

// The library is bound only for settings that name an instrument.
void SendDelayGeneratorTimes(const CameraNotifyRecord& record, double delay, double width,
                             bool delayOnly) {
    if (!TExternalDelayGenerator::NamesInstrument(record.ddgBoard, record.ddgAddress)) {
        return;
    }
    // The generator keeps a reference to the bus: hold it for as long as the generator lives.
    const std::shared_ptr<TGpibBus> bus = TGpibBus::Acquire();
    const TExternalDelayGenerator generator(*bus, record.ddgBoard, record.ddgAddress,
                                            record.ddgType);
    generator.SendTimes(delay, width, delayOnly);
}

void StartSeriesDelayGenerator(const Device& device) {
    const CameraNotifyRecord& record = OrvelDevice::NotifyRecord(device.CameraIndex());
    if (record.controllerOption != kGateSteppingOption) {
        return;
    }
    if (record.doubleStepping != 0) {
        SendDelayGeneratorTimes(record, record.gateDelay, record.gateWidth, false);
        return;
    }
    SendDelayGeneratorTimes(record, Picoseconds(record.stepDelay), Picoseconds(record.stepWidth),
                            false);
}

bool IsGateStepEvent(const CameraNotifyRecord& record, uint32_t statusCode, int32_t imagesCompleted,
                     int32_t framesIntoImage) {
    return record.controllerOption == kGateSteppingOption && statusCode == 0 &&
           framesIntoImage == 0 && imagesCompleted > 0 && !IsLastImage(record, imagesCompleted);
}

// An increment that is not a finite number (a logarithm of 0, an overflowing exponential) moves
// nothing, so one bad image cannot spoil the delay of all that follow. The step laws use the plain
// math for it: this runs on the device's event thread, where nothing would catch a math error.
void StepDelayGenerator(CameraNotifyRecord& record, int32_t imagesCompleted) {
    double increment = 0.0;
    double delay = 0.0;
    double width = 0.0;
    if (record.doubleStepping == 0) {
        record.stepDelay = SaturatingSum(record.stepDelay, record.delayStep);
        increment = static_cast<double>(record.delayStep);
        delay = Picoseconds(record.stepDelay);
        width = Picoseconds(record.stepWidth);
    } else {
        increment = StepFunctionIncrement(record, imagesCompleted);
        if (!std::isfinite(increment)) {
            return;
        }
        record.gateDelay += increment;
        delay = record.gateDelay;
        width = record.gateWidth;
    }
    if (!(increment > 0.0)) {
        return;
    }
    SendDelayGeneratorTimes(record, delay, width, true);
    IDeviceHeadController* const head = OrvelDevice::LoadShared(record.headController);
    if (IsHeadGenerator(record) && head != nullptr) {
        head->WriteFrontEndTimings(kKeepFrontEndStart, delay, width, record.flagB);
    }
}

void StepHeadGateMode(uint32_t cameraIndex, int32_t imageNumber) {
    if (cameraIndex >= OrvelDevice::kCameraCount) {
        return;
    }
    CameraNotifyRecord& record = OrvelDevice::NotifyRecord(cameraIndex);
    IDeviceHeadController* const head = OrvelDevice::LoadShared(record.headController);
    if (head == nullptr || head->GetFrontEndModeByte() == IDeviceHeadController::kNoGateModeStep) {
        return;
    }
    if (IsHeadGenerator(record) && !IsLastImage(record, imageNumber) &&
        record.triggerMode == kInternalTrigger) {
        head->SetFrontEndGateMode(record.flagA, 0);
    }
}
