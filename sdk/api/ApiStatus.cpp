// GetStatus: whether the current slot is acquiring, as far as the head controller tells. A slot
// whose acquisition has ended, whose device posted an acquisition error, or whose frames stopped
// coming, is aborted where needed and goes back to state 1 here, under the global SDK lock.
#include <algorithm>
#include <array>

#include "api/AcquisitionStallGuard.h"
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "util/Log.h"

namespace {

// Acquisition states the head controller reports.
constexpr int32_t kHeadAcquiring = 3;
constexpr int32_t kHeadAcquisitionEnded = 4;
// The acquisition errors the device layer posts into the slot's error word.
constexpr std::array<uint16_t, 5> kAcquisitionErrors{20017, 20018, 20019, 20022, 20025};
// What an acquisition whose frames stopped coming ends with: the head error that the device layer
// posts when a camera stops answering.
constexpr uint16_t kStalledAcquisitionError = 20019;

uint16_t AcquisitionErrorWord() {
    return OrvelDevice::LoadShared(
        OrvelDevice::Words(static_cast<uint32_t>(CurrentSlotIndex())).acquisitionStatus);
}

bool IsAcquisitionError(uint16_t word) {
    return std::ranges::find(kAcquisitionErrors, word) != kAcquisitionErrors.end();
}

// The error the device posted, or the stall error when no frame came for the slot's bound.
uint16_t PendingAcquisitionError() {
    const uint16_t posted = AcquisitionErrorWord();
    if (IsAcquisitionError(posted)) {
        return posted;
    }
    const std::size_t slot = CurrentSlotIndex();
    if (!SlotStallGuard(slot).IsStalled(
            OrvelDevice::LoadAcquisitionProgress(static_cast<uint32_t>(slot)))) {
        return posted;
    }
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << "No frames came within the acquisition's bound: ended with "
               << kStalledAcquisitionError;
    }
    return kStalledAcquisitionError;
}

void AbortAndLeaveAcquiring(Micro& micro) {
    micro.AbortAcquisition();
    LeaveAcquiringState();
}

// The status of a slot that was in state 3 when the call began; false for a device state without
// a meaning (the output is then not written). The caller holds the global SDK lock: the slot's
// state is read again, judged and written in one hold of it, so a StartAcquisition of another
// thread comes wholly before or wholly after, and a series it starts is never ended here for the
// series before it.
bool StatusOfAcquiringSlot(int32_t& status) {
    if (CurrentSlotState() != TSlotState::acquiring) {
        // Another thread's GetStatus ended the acquisition meanwhile.
        status = static_cast<int32_t>(kResultIdle);
        return true;
    }
    Micro* micro = CurrentMicro();
    if (micro == nullptr) {
        LeaveAcquiringState();
        status = static_cast<int32_t>(kResultIdle);
        return true;
    }
    const int32_t headState = micro->GetAcquisitionState();
    if (headState >= 0 && headState < kHeadAcquiring) {
        // The acquisition has ended: the head controller may build the next one's store.
        LeaveAcquiringState();
        status = static_cast<int32_t>(kResultIdle);
        return true;
    }
    if (headState == kHeadAcquiring) {
        const uint16_t error = PendingAcquisitionError();
        if (!IsAcquisitionError(error)) {
            status = static_cast<int32_t>(kResultAcquiring);
            return true;
        }
        status = error;
        AbortAndLeaveAcquiring(*micro);
        return true;
    }
    if (headState == kHeadAcquisitionEnded) {
        // A spool error (or a full spool) stops the camera before the slot goes idle.
        status = static_cast<int32_t>(kResultAcquisitionEnded);
        AbortAndLeaveAcquiring(*micro);
        return true;
    }
    return false;
}

}  // namespace

unsigned int GetStatus(int* status) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params:status[%p ]\n", static_cast<void*>(status));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, status != nullptr)) {
            if (CurrentSlotState() != TSlotState::acquiring) {
                *status = static_cast<int>(kResultIdle);
            } else {
                call.LockSDK();
                int32_t reported = 0;
                if (StatusOfAcquiringSlot(reported)) {
                    *status = reported;
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  status[ %d ]\n", call.GetResult(),
                           status != nullptr ? *status : 0);
    });
}
