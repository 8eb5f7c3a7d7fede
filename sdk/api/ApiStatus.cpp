// GetStatus: whether the current slot is acquiring, as far as the head controller tells. A slot
// whose acquisition has ended, whose device posted an acquisition error, or whose frames stopped
// coming, is aborted where needed and goes back to state 1 here.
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

void AbortAndLeaveAcquiring(TApiCall& call, Micro& micro) {
    call.LockSDK();
    micro.AbortAcquisition();
    call.UnlockSDK();
    LeaveAcquiringState();
}

// The status of a slot in state 3; false for a device state without a meaning (the output is
// then not written).
bool StatusOfAcquiringSlot(TApiCall& call, int32_t& status) {
    Micro* micro = CurrentMicro();
    if (micro == nullptr) {
        LeaveAcquiringState();
        status = static_cast<int32_t>(kResultIdle);
        return true;
    }
    call.LockSDK();
    const int32_t headState = micro->GetAcquisitionState();
    if (headState >= 0 && headState < kHeadAcquiring) {
        // The acquisition has ended: the head controller may build the next one's store.
        micro->SetAcquiring(false);
    }
    call.UnlockSDK();
    if (headState >= 0 && headState < kHeadAcquiring) {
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
        AbortAndLeaveAcquiring(call, *micro);
        return true;
    }
    if (headState == kHeadAcquisitionEnded) {
        // A spool error (or a full spool) stops the camera before the slot goes idle.
        status = static_cast<int32_t>(kResultAcquisitionEnded);
        AbortAndLeaveAcquiring(call, *micro);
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
                int32_t reported = 0;
                if (StatusOfAcquiringSlot(call, reported)) {
                    *status = reported;
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  status[ %d ]\n", call.GetResult(),
                           status != nullptr ? *status : 0);
    });
}
