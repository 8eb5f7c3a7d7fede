// SetSensorPortMode: how many output ports of a Kolm-XL's sensor are read at once. Each mode
// keeps its own image area, which selecting the mode brings back. Takes no lock.
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "head/ReadoutAreaRecord.h"
#include "settings/AcqData.h"

namespace {

constexpr int kDualPort = 2;

// The mode being left keeps the area it is left with, when no area was set in it yet (as for
// single-port readout until the first SetImage after Initialize).
void KeepAreaOfModeInForce() {
    const TPortMode& inForce = CurrentAcqData()->mPortMode;
    const int32_t mode = inForce.IsAllPorts() ? 1 : inForce.IsDualPort() ? kDualPort : 0;
    if (TReadoutAreaRecord* const area = CurrentMicro()->GetPortModeArea(mode)) {
        area->Keep();
    }
}

}  // namespace

unsigned int SetSensorPortMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        if (!call.RequireSlotSetUp() || !call.RequireNotAcquiring() || !call.RequireSlotRecords()) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        // A slot set up by InitializeDevice alone has no capability record to ask.
        const TCameraCapabilities* const capabilities = CurrentCapabilities();
        if (capabilities == nullptr) {
            call.Fail(kResultDeviceOnly);
        } else if (call.RequireSupported(capabilities->IsKolmXL()) &&
                   call.RequireParameter(1, mode >= 0 && mode <= kDualPort) &&
                   call.RequireParameter(1, mode != kDualPort || capabilities->Features2Bit1())) {
            try {
                KeepAreaOfModeInForce();
                CurrentAcqData()->mPortMode.Set(mode);
                CurrentMicro()->ApplySensorPortMode();
                MarkCurrentReadoutChanged();
            } catch (...) {
                call.Fail(kResultParameter1Invalid);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
