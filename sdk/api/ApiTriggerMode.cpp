// SetTriggerMode: how the current camera's acquisitions are triggered. The mode is checked
// against what the camera can do, recorded, handed to the head controller, and the shutter
// settings go to the head again on every call that gets that far, changed mode or not. Holds the
// global SDK lock from its acquisition check on, as every settings call does (ApiCall.h).
#include <array>

#include "api/AcquisitionModes.h"
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

using namespace TriggerModes;

// Which trigger modes may be asked for, and the capability each restricted one needs.
using TAvailability = bool (TCameraCapabilities::*)() const;
struct TTriggerModeRule {
    bool accepted;
    TAvailability available;  // null: always available
};

constexpr std::array<TTriggerModeRule, kLastMode + 1> kTriggerModeRules{{
    {true, nullptr},                                       // 0
    {true, nullptr},                                       // 1
    {false, nullptr},                                      // 2
    {false, nullptr},                                      // 3
    {false, nullptr},                                      // 4
    {false, nullptr},                                      // 5
    {true, nullptr},                                       // 6
    {true, &TCameraCapabilities::TriggerMode7Available},   // 7
    {false, nullptr},                                      // 8
    {true, &TCameraCapabilities::TriggerMode9Available},   // 9
    {true, &TCameraCapabilities::TriggerMode10Available},  // 10
    {true, &TCameraCapabilities::TriggerMode11Available},  // 11
    {true, &TCameraCapabilities::TriggerMode12Available},  // 12
    {true, &TCameraCapabilities::TriggerMode13Available},  // 13
}};

// 20002, 20066 for a mode never accepted, or 20095 when the camera cannot take it (also when
// the slot has no capability record to say so).
uint32_t CheckTriggerMode(int32_t mode) {
    if (mode < 0 || mode > kLastMode ||
        !kTriggerModeRules[static_cast<std::size_t>(mode)].accepted) {
        return kResultParameter1Invalid;
    }
    const TAvailability available = kTriggerModeRules[static_cast<std::size_t>(mode)].available;
    if (available == nullptr) {
        return kResultSuccess;
    }
    const TCameraCapabilities* const capabilities = CurrentCapabilities();
    return capabilities != nullptr && (capabilities->*available)() ? kResultSuccess
                                                                   : kResultTriggerModeUnavailable;
}

// Frame transfer on turns 7 into its variant 11, off turns 11 back into 7.
int32_t FrameTransferTranslation(int32_t mode, const TAcqData& settings) {
    if (settings.FrameTransferAcqMode == 1) {
        return mode == kExternal ? kFrameTransferExternal : mode;
    }
    return mode == kFrameTransferExternal ? kExternal : mode;
}

// Records a changed mode; for mode 10 the stored ring of exposures goes to the head at once. A
// mode whose ring fails leaves the stored mode and the controller's copy as they were.
uint32_t RecordTriggerMode(TAcqData& settings, Micro& micro, int32_t mode) {
    if (const uint32_t check = CheckTriggerMode(mode); check != kResultSuccess) {
        return check;
    }
    const uint8_t previous = settings.trigger_source;
    settings.trigger_source = static_cast<uint8_t>(mode);
    if (mode == kExposureRing) {
        micro.SetTriggerMode(static_cast<uint8_t>(mode));
        const uint32_t ring =
            SetRingExposureTimes(settings.mNumRingExposures, settings.mRingExposureTimes);
        if (ring != kResultSuccess) {
            settings.trigger_source = previous;
            micro.SetTriggerMode(previous);
            return ring;
        }
    }
    MarkCurrentReadoutChanged();
    return kResultSuccess;
}

void ApplyTriggerMode(TApiCall& call, TAcqData& settings, Micro& micro, int32_t mode) {
    mode = FrameTransferTranslation(mode, settings);
    if (mode != settings.trigger_source) {
        if (const uint32_t recorded = RecordTriggerMode(settings, micro, mode);
            recorded != kResultSuccess) {
            call.Fail(recorded);
            return;
        }
    }
    micro.SetTriggerMode(settings.trigger_source);
    call.SetResult(micro.ApplyShutterSettings(settings));
}

}  // namespace

unsigned int SetTriggerMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords()) {
            ApplyTriggerMode(call, *CurrentAcqData(), *CurrentMicro(), mode);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
