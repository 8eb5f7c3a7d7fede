// SetEMCCDGain, SetEMGainMode and GetEMCCDGain: the EM gain of the current camera on the scale of
// its EM gain mode, brought into the bounds of that mode and written to the head at once.
#include <array>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/EMGainLimits.h"
#include "api/SlotReadoutRegions.h"
#include "api/orvelsdk.h"

namespace {

bool CanSetEMCCDGain() {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return capabilities != nullptr && capabilities->CanSetEMCCDGain();
}

// The capability each EM gain mode needs.
bool IsModeAvailable(int mode) {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    if (capabilities == nullptr) {
        return false;
    }
    using Predicate = bool (TCameraCapabilities::*)() const;
    constexpr std::array<Predicate, 4> kModeCapability{
        &TCameraCapabilities::EMGainBit0, &TCameraCapabilities::EMGainBit1,
        &TCameraCapabilities::EMGainBit2, &TCameraCapabilities::EMGainBit3};
    return (capabilities->*kModeCapability[static_cast<std::size_t>(mode)])();
}

struct TBoundedGain {
    int32_t gain = 0;
    bool stored = false;
    bool outside = false;
};

// A positive gain below the lower bound is raised without complaint; one above the upper bound
// is lowered and reported; 0 switches the gain off; a negative gain is refused.
TBoundedGain BringIntoBounds(int32_t gain, int32_t low, int32_t high) {
    if (gain < 0) {
        return {0, false, true};
    }
    if (gain == 0) {
        return {0, true, false};
    }
    int32_t bounded = gain < low ? low : gain;
    const bool outside = bounded > high;
    if (outside) {
        bounded = high;
    }
    return {bounded, true, outside};
}

}  // namespace

unsigned int SetEMCCDGain(int gain) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: gain[ %d ]\n", gain);
        if (call.RequireSlotInitialised() && call.RequireSettingChangeAllowed() &&
            call.RequireAvailable(CanSetEMCCDGain()) && call.RequireSlotRecords()) {
            RebuildReadoutRegions();
            TAcqData& settings = *CurrentAcqData();
            int32_t low = 1;
            int32_t high = 1;
            GetEMGainLimits(&low, &high);
            const TBoundedGain bounded = BringIntoBounds(gain, low, high);
            if (bounded.stored) {
                settings.mEMGainActive = bounded.gain > 0 ? 1 : 0;
                settings.Gain = bounded.gain;
                call.SetResult(CurrentMicro()->ApplyEMCCDGain(settings));
            }
            if (bounded.outside) {
                call.SetResult(kResultParameter1Invalid);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetEMGainMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        if (call.RequireSlotInitialised() && call.RequireSupported(CanSetEMCCDGain()) &&
            call.RequireSettingChangeAllowed() &&
            call.RequireParameter(1, mode >= 0 && mode <= 3) &&
            call.RequireSupported(IsModeAvailable(mode)) && call.RequireSlotRecords()) {
            call.SetResult(CurrentMicro()->SetEMGainMode(*CurrentAcqData(), mode));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int GetEMCCDGain(int* gain) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: gain[%p ]\n", static_cast<void*>(gain));
        if (call.RequireSlotInitialised() && call.RequireParameter(1, gain != nullptr) &&
            call.RequireSlotRecords()) {
            // SetEMCCDGain writes the gain under the lock.
            call.LockSDK();
            *gain = CurrentAcqData()->Gain;
        }
        return call.Finish("Result: ui ret[ %u ]  gain[ %d ]\n", call.GetResult(),
                           gain != nullptr ? *gain : 0);
    });
}
