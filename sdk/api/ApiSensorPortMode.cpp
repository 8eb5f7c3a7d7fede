// SetSensorPortMode: how many output ports of a Kolm-XL's sensor are read at once. Each mode
// keeps its own image area, which selecting the mode brings back. Takes no lock.
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

constexpr int kDualPort = 2;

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
