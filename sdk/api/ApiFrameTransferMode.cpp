// SetFrameTransferMode: switches frame transfer on or off. The switch is one settings field; the
// stored trigger and acquisition modes are then applied again, which turns them into their
// frame-transfer variants or back. Takes no lock of its own.
#include "api/AcquisitionModes.h"
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/ProcessFrame.h"
#include "api/orvelsdk.h"
#include "util/CriticalSection.h"

namespace {

using namespace AcquisitionModes;

constexpr int kMultiTrackReadMode = 1;
constexpr int kRandomTrackReadMode = 2;

// Multi-track and random-track readouts combine with frame transfer only where the camera says
// so; other read modes are not asked about.
bool ReadModeAllowsFrameTransfer(const TAcqData& settings) {
    if (settings.readout_mode != kMultiTrackReadMode &&
        settings.readout_mode != kRandomTrackReadMode) {
        return true;
    }
    const TCameraCapabilities* const capabilities = CurrentCapabilities();
    if (capabilities == nullptr) {
        return false;
    }
    return settings.readout_mode == kMultiTrackReadMode ? capabilities->FTReadModeBit4()
                                                        : capabilities->FTReadModeBit5();
}

// The plain counterpart of a stored frame-transfer variant.
int32_t PlainMode(const TAcqData& settings) {
    if (settings.mode == kFrameTransfer) {
        if (settings.TimeScanAcqMode == 1) {
            return kKineticSeries;
        }
        return settings.TimeScanAcqMode == 0 ? kAccumulate : kFrameTransfer;
    }
    return settings.mode == kFrameTransferMemoryFill ? kMemoryFill : settings.mode;
}

void SwitchFrameTransfer(TApiCall& call, TAcqData& settings, Micro& micro, int32_t on) {
    if (on == 1 && !call.RequireParameter(1, ReadModeAllowsFrameTransfer(settings))) {
        return;
    }
    const int32_t acquisitionMode = on == 1 ? settings.mode : PlainMode(settings);
    const int32_t previousSwitch = settings.FrameTransferAcqMode;
    const uint8_t previousTrigger = settings.trigger_source;
    settings.FrameTransferAcqMode = on;
    const uint32_t trigger = SetTriggerMode(settings.trigger_source);
    if (trigger != kResultSuccess) {
        // A refused switch leaves the trigger mode as it was too, in the settings and in the
        // head controller: never 11 with frame transfer off.
        settings.FrameTransferAcqMode = previousSwitch;
        settings.trigger_source = previousTrigger;
        {
            OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
            micro.SetTriggerMode(previousTrigger);
        }
        call.SetResult(trigger);
        return;
    }
    call.SetResult(SetAcquisitionMode(acquisitionMode));
}

}  // namespace

unsigned int SetFrameTransferMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords() &&
            call.RequireParameter(1, mode == 0 || mode == 1)) {
            SwitchFrameTransfer(call, *CurrentAcqData(), *CurrentMicro(), mode);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
