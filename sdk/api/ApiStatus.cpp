// GetStatus: whether the current slot is acquiring, as far as the head controller tells. A slot
// whose acquisition has ended goes back to state 1 here.
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

// Acquisition states the head controller reports.
constexpr int32_t kHeadAcquiring = 3;
constexpr int32_t kHeadAcquisitionEnded = 4;

int32_t StatusOfAcquiringSlot() {
    Micro* micro = CurrentMicro();
    const int32_t headState = micro != nullptr ? micro->GetAcquisitionState() : 0;
    if (headState == kHeadAcquiring) {
        return static_cast<int32_t>(kResultAcquiring);
    }
    if (headState == kHeadAcquisitionEnded && micro != nullptr) {
        // A spool error (or a full spool) stops the camera before the slot goes idle.
        micro->AbortAcquisition();
    }
    SetCurrentSlotState(TSlotState::initialised);
    return static_cast<int32_t>(headState == kHeadAcquisitionEnded ? kResultAcquisitionEnded
                                                                   : kResultIdle);
}

}  // namespace

unsigned int GetStatus(int* status) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: status[%p ]\n", static_cast<void*>(status));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, status != nullptr)) {
            if (CurrentSlotState() != TSlotState::acquiring) {
                *status = static_cast<int>(kResultIdle);
            } else {
                call.LockSDK();
                *status = StatusOfAcquiringSlot();
                call.UnlockSDK();
            }
        }
        return call.Finish("Result: ui ret[ %u ]  status[ %d ]\n", call.GetResult(),
                           status != nullptr ? *status : 0);
    });
}
