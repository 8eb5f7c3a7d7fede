// Gate-sequence check of the acquisition preparation; see GateSequenceCheck.h.
#include "api/GateSequenceCheck.h"

#include "api/InformationItems.h"
#include "ddg/GateTiming.h"
#include "settings/AcqData.h"
#include "settings/CameraCapabilities.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint32_t kIOCOutOfRange = 20090;
constexpr uint32_t kGateBeforeTrigger = 20092;
constexpr int32_t kUSBQuellCameraType = 15;
constexpr int32_t kDDGGateMode = 5;

}  // namespace

uint32_t CheckGateSequence(TAcqData& settings, const TCameraCapabilities* capabilities,
                           std::size_t slot) {
    // Without a capability record the check passes, just as for other camera types and gate modes.
    if (capabilities == nullptr || capabilities->GetCameraType() != kUSBQuellCameraType ||
        settings.mDDGSettings.GetGateMode() != kDDGGateMode) {
        return kResultSuccess;
    }
    const TGateTimings timings =
        TGateTiming(settings, &SlotCameraItems(slot)).CalculateGateTimings();
    // Tested before the train, so an early start is reported even when no pulse train is enabled.
    if (timings.earliestStart < 0) {
        return kGateBeforeTrigger;
    }
    const TDDGIOC& ioc = settings.mDDGSettings.GetIOC();
    if (!capabilities->SetFunctionBit18() || !ioc.IsEnabled()) {
        return kResultSuccess;
    }
    const uint64_t period = ioc.GetPulsePeriod();
    if (period < static_cast<uint64_t>(timings.maximumSpan)) {
        return kIOCOutOfRange;
    }
    const uint32_t pulses = ioc.GetNumberPulses();
    // The length runs from the first pulse to the last: 5 pulses with a period of 1000 take 4000
    // and need at least that much slack. Testing for zero pulses first keeps `pulses - 1` from
    // wrapping, and a product beyond 64 bits is refused like one that is too long.
    uint64_t length = 0;
    if (pulses != 0 &&
        (__builtin_mul_overflow(uint64_t{pulses - 1}, period, &length) || length > timings.slack)) {
        return kIOCOutOfRange;
    }
    return kResultSuccess;
}
