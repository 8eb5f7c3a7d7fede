// ovsys_GetDDGIOCFrequencyRange and ovsys_CheckIOCTimings: the integrate-on-chip pulse
// frequencies an intensified camera can give, and the fit of its pulse train to the acquisition.
#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/InformationItems.h"
#include "api/IntensifiedPreparation.h"
#include "api/ReadoutPattern.h"
#include "api/SlotReadoutRegions.h"
#include "ddg/GateTiming.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/CameraCapabilities.h"
#include "settings/PatternGeneratorTimings.h"

namespace {

// Positive rather than 0, so a caller that turns the lower bound into a period gets a finite
// number.
constexpr double kLowestIOCFrequency = 1e-14;
constexpr double kFrontEndGaterFrequency = 50000.0;
constexpr double kFastFrontEndGaterFrequency = 500000.0;
constexpr double kMCPRuleFrequency = 5000.0;
constexpr double kPicosecondsPerSecond = 1e12;
constexpr uint8_t kFastFrontEndModeByte = 100;
constexpr int32_t kFrontEndGaterCameraType = 11;
constexpr int32_t kUSBQuellCameraType = 15;
constexpr int32_t kDelayGeneratorGateMode = 5;

bool IsContinuous(uint8_t mode) {
    return mode == 5 || mode == 7;
}

// The highest frequency by camera type. Types without a rule of their own (the USB intensified
// head) report the IOC record's own highest frequency rather than an unset value.
double HighestFrequency(const TAcqData& settings, const TCameraCapabilities& capabilities,
                        const Micro& micro) {
    double highest = 0.0;
    switch (capabilities.GetCameraType()) {
        case kFrontEndGaterCameraType:
            // The front end's mode byte picks the gater's limit: 99 gives 50000 Hz, 100 or more
            // gives 500000 Hz.
            highest = micro.GetFrontEndModeByte() >= kFastFrontEndModeByte
                          ? kFastFrontEndGaterFrequency
                          : kFrontEndGaterFrequency;
            break;
        case kUSBQuellCameraType:
            highest = static_cast<double>(settings.mUSBQuellDDGSettings.mMaxRepRate);
            break;
        default: {
            // The record holds a period in picoseconds, so 20000000 gives 1e12 / 20000000 = 50000
            // Hz. A period of 0 would divide by zero and is reported as 0, which
            // ovsys_CheckIOCTimings takes as no limit. That function also writes this same period.
            const uint64_t period = settings.mDDGSettings.GetIOC().GetMinimumPeriod();
            highest = period == 0 ? 0.0 : kPicosecondsPerSecond / static_cast<double>(period);
            break;
        }
    }
    // This rule replaces whatever the switch chose. It needs MCPType 1 and either time calibration
    // mode, or mbGenII and mbFilmless both 0.
    const bool mcpRule =
        settings.MCPType == 1 && (settings.mDDGSettings.GetTimeCalibrationMode() ||
                                  (settings.mbGenII == 0 && settings.mbFilmless == 0));
    return mcpRule ? kMCPRuleFrequency : highest;
}

// Recomputes the exposure time with the timing calculator; during an acquisition whose settings
// need a preparation the result becomes 20072 (sequencer heads rebuild their programs instead).
uint32_t RecalculateExposure(TAcqData& settings, Micro& micro) {
    uint32_t result = kResultSuccess;
    RebuildReadoutRegions();
    // The cast gives null when the slot's generator does not offer the timings interface, and the
    // calculator is then built with that null.
    TAcqTimingCalculator calculator(
        settings, dynamic_cast<IPatternGeneratorTimings*>(CurrentPatternGenerator()));
    if (IsContinuous(settings.mode)) {
        calculator.SetNumberAccumulations(1);
    }
    if (CurrentSettingsChanged() || !micro.IsAcquisitionPrepared()) {
        if (settings.bVexa != 0) {
            BuildReadoutPattern();
        } else if (IsAcquiring()) {
            // This only marks the result: the exposure below is still calculated and stored.
            result = kResultAcquiring;
        }
    }
    TAcqTimings timings;
    calculator.Calculate(timings);
    settings.exposure_time = timings.Exposure;
    return result;
}

}  // namespace

unsigned int ovsys_GetDDGIOCFrequencyRange(double* minimum, double* maximum) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: minimum[%p ]  maximum[%p ]\n", static_cast<void*>(minimum),
                    static_cast<void*>(maximum));
        const TCameraCapabilities* capabilities = CurrentCapabilities();
        // The order matters: each check runs only if those before it passed, so the capabilities
        // and both pointers are known to be non-null before use. On a refusal neither output is
        // written.
        if (call.RequireSlotInitialised() &&
            call.RequireSupported(capabilities != nullptr && capabilities->GetFunctionBit9()) &&
            call.RequireSettingChangeAllowed() && call.RequireParameter(1, minimum != nullptr) &&
            call.RequireParameter(2, maximum != nullptr) && call.RequireSlotRecords()) {
            *minimum = kLowestIOCFrequency;
            *maximum = HighestFrequency(*CurrentAcqData(), *capabilities, *CurrentMicro());
        }
        return call.Finish("Result: ui ret[ %u ]  minimum[ %f ]  maximum[ %f ]\n", call.GetResult(),
                           minimum != nullptr ? *minimum : 0.0,
                           maximum != nullptr ? *maximum : 0.0);
    });
}

// ovsys_PrepareQuell calls this for its effects on the settings and head, before it writes the
// delay generator's commands or sets the front-end gate mode, and ignores the returned code.
unsigned int ovsys_CheckIOCTimings() {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (!call.RequireSlotSetUp() || !call.RequireSlotRecords()) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        TAcqData& settings = *CurrentAcqData();
        Micro& micro = *CurrentMicro();
        // In other gate modes nothing is recalculated and the stored period stays as it is.
        if (settings.mDDGSettings.GetGateMode() != kDelayGeneratorGateMode) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        call.SetResult(RecalculateExposure(settings, micro));
        double lowest = 0.0;
        double highest = 0.0;
        // A refusal here skips the period and pulse-train steps but does not replace this call's
        // result, which remains that of the exposure calculation.
        if (ovsys_GetDDGIOCFrequencyRange(&lowest, &highest) == kResultSuccess) {
            // A highest frequency of 0 (or none) gives no period: the stored minimum stays.
            if (highest > 0.0) {
                // 50000 Hz gives 20000000 ps. The fraction is cut off, and above 1e12 Hz the
                // quotient falls below 1 and is stored as 0.
                const double quotient = kPicosecondsPerSecond / highest;
                settings.mDDGSettings.GetIOC().SetMinimumPeriod(
                    quotient < 1.0 ? 0 : static_cast<uint64_t>(quotient));
            }
            // This stands outside the check above, so a highest frequency of 0 is passed on too. A
            // USB Quell head takes the first branch whatever its Quell setting.
            if (micro.IsUSBQuell()) {
                TGateTiming(settings, &SlotCameraItems(CurrentSlotIndex()))
                    .SetIOCFrequency(highest);
            } else if (settings.Quell != 0) {
                micro.CheckIOCTimings(highest, settings);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
