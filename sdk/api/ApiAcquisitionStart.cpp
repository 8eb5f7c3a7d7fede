// StartAcquisition and GetStartUpTime: preparing and starting the current camera's acquisition,
// with the start-up wait of the SRN readout scheme in trigger mode 10.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/AcquisitionPreparation.h"
#include "api/AcquisitionStallGuard.h"
#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/ReadoutPattern.h"
#include "api/orvelsdk.h"
#include "pattern/PatternGenerator.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"
#include "util/Clock.h"

namespace {

constexpr uint32_t kDefaultStartUpWaitMs = 100;
constexpr float kStartUpThresholdSeconds = 0.1f;
constexpr uint8_t kStartUpTriggerMode = 10;
constexpr uint8_t kInternalTrigger = 0;

// The start-up time in whole milliseconds, rounded up; a failed query, a short, non-finite or
// over-large time gives the default wait.
uint32_t StartUpWaitMs() {
    float seconds = 0.0f;
    if (GetStartUpTime(&seconds) != kResultSuccess || !std::isfinite(seconds) ||
        !(seconds > kStartUpThresholdSeconds)) {
        return kDefaultStartUpWaitMs;
    }
    const float milliseconds = std::ceil(seconds * 1000.0f);
    if (milliseconds > static_cast<float>(std::numeric_limits<int32_t>::max())) {
        return kDefaultStartUpWaitMs;
    }
    return static_cast<uint32_t>(milliseconds);
}

// Only a USB camera that is neither a Vexa Ultra nor an Ovida reports its acquisition end
// through the status event, and only in the SRN scheme.
bool UsesAcquisitionStatusEvent(const Micro& micro, bool srn) {
    return srn && micro.IsUSB() && !micro.IsVexaUltraOrOvida();
}

// Internally triggered acquisitions bring their frames within a bound of their own timings; the
// others wait for triggers as long as they come.
void WatchForStalledFrames(const TAcqData& settings) {
    TAcquisitionStallGuard& guard = SlotStallGuard(CurrentSlotIndex());
    if (settings.trigger_source != kInternalTrigger) {
        guard.Disarm();
        return;
    }
    TAcqTimingCalculator calculator(
        settings, dynamic_cast<IPatternGeneratorTimings*>(CurrentPatternGenerator()));
    TAcqTimings timings;
    calculator.Calculate(timings);
    const double accumulations = std::max(settings.no_of_accumulations, 1);
    guard.Arm(std::max({double{timings.KineticCycle}, timings.AccumulateCycle * accumulations,
                        double{timings.Exposure}, double{timings.FastKineticsExposure}}));
}

uint32_t PrepareFlaggedAsStarting() {
    std::atomic<int32_t>& starting = gSlotStartingAcquisition[CurrentSlotIndex()];
    starting.store(1);
    const uint32_t result = PrepareAcquisition();
    starting.store(0);
    return result;
}

}  // namespace

unsigned int StartAcquisition() {
    return TApiCall::GuardedOnRestoredHead([&](TApiCall& call) {
        // From the preparation to the state change: no settings call of another thread comes
        // between them, and every one after them sees the slot acquiring.
        call.LockSDK();
        const uint32_t prepared = PrepareFlaggedAsStarting();
        if (!RequireCheck(call, prepared == kResultSuccess, prepared) ||
            !call.RequireSlotRecords()) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        Micro& micro = *CurrentMicro();
        TAcqData& settings = *CurrentAcqData();
        micro.ControlAcquisitionState(static_cast<uint32_t>(settings.mDDGSettings.GetGateMode()));
        // A wait must end on this acquisition, not on a signal left from before the start.
        gSlotAcquisitionEvent[CurrentSlotIndex()].Reset();
        const bool srn = CurrentCameraUsesSRNScheme();
        micro.SetStartFlag(UsesAcquisitionStatusEvent(micro, srn));
        call.SetResult(micro.StartAcquisition());
        if (srn && settings.trigger_source == kStartUpTriggerMode) {
            OrvelUtility::SdkClock::Sleep(StartUpWaitMs());
        }
        if (call.GetResult() == kResultSuccess) {
            WatchForStalledFrames(settings);
            SetCurrentSlotState(TSlotState::acquiring);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int GetStartUpTime(float* _f_time) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: *_f_time[%p ]\n", static_cast<void*>(_f_time));
        if (!call.RequireSlotSetUp() || !call.RequireParameter(1, _f_time != nullptr)) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        *_f_time = -1.0f;
        // It may prepare the acquisition: no settings call of another thread runs meanwhile.
        call.LockSDK();
        const TAcqData* settings = CurrentAcqData();
        Micro* micro = CurrentMicro();
        auto* generator = dynamic_cast<TPatternGenerator*>(CurrentPatternGenerator());
        if (!call.RequireAvailable(settings != nullptr && micro != nullptr &&
                                   generator != nullptr && settings->mbSupportsStartUpTime != 0)) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        // A camera of the sequencer family needs only its readout program rebuilt for the time.
        if (gSlotSettingsChanged[CurrentSlotIndex()].load() != 0 ||
            !micro->IsAcquisitionPrepared()) {
            if (settings->bVexa != 0) {
                BuildReadoutPattern();
            } else {
                PrepareAcquisition();
            }
        }
        *_f_time = generator->GetStartUpTime(IPatternGeneratorTimings::kStartUpLevel, "");
        call.RequireAvailable(*_f_time >= 0.0f);
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
