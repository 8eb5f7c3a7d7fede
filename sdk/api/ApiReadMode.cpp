// SetReadMode: how the sensor is read for the following acquisitions of the current camera. The
// shutter settings depend on the read mode, so they are sent again on every accepted call.
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

constexpr int kImageReadMode = 4;
constexpr int kLastReadMode = 6;

}  // namespace

unsigned int SetReadMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords() &&
            // A Kolm-XL read through all its ports reads images only.
            call.RequireParameter(
                1, !CurrentMicro()->IsMultiPortReadout() || mode == kImageReadMode)) {
            TAcqData& settings = *CurrentAcqData();
            // The stored mode is a byte: a mode whose low byte differs counts as a change even
            // when the range test then refuses it.
            if (static_cast<uint8_t>(mode) != settings.readout_mode) {
                MarkCurrentReadoutChanged();
            }
            if (call.RequireParameter(1, mode >= 0 && mode <= kLastReadMode)) {
                settings.readout_mode = static_cast<uint8_t>(mode);
                call.SetResult(CurrentMicro()->ApplyShutterSettings(settings));
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
