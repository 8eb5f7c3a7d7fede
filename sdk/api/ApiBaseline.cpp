// SetBaselineClamp, SetBaselineOffset and SetEMAdvanced: settings the next acquisition set-up
// applies (the EM gain bounds read advanced EM gain at the next gain change).
#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

constexpr int kOffsetLimit = 1000;
// Stored offsets are whole multiples of this step, because SetBaselineOffset cuts off the
// remainder.
constexpr int kOffsetStep = 100;

// The capability record exists only once the slot is initialised: a device-only slot answers
// 20013 before the capability is asked.
const TCameraCapabilities* SlotCapabilities(TApiCall& call) {
    // A null return means a guard has already put its code into the call, so the callers only skip
    // their work and still reach Finish.
    if (!call.RequireSlotInitialised() ||
        !RequireCheck(call, CurrentCapabilities() != nullptr && CurrentAcqData() != nullptr,
                      kResultNotInitialised)) {
        return nullptr;
    }
    return CurrentCapabilities();
}

}  // namespace

unsigned int SetBaselineClamp(int state) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: state[ %d ]\n", state);
        const TCameraCapabilities* capabilities = SlotCapabilities(call);
        // The capability is asked before the acquisition state, so an unsupported camera answers
        // 20991 even while it acquires. RequireNotAcquiring then enters the global SDK lock and
        // keeps it to the end of the frame, so the write and the change mark below both happen
        // under it.
        if (capabilities != nullptr && call.RequireSupported(capabilities->CanSetBaselineClamp()) &&
            call.RequireNotAcquiring() && call.RequireParameter(1, state == 0 || state == 1)) {
            CurrentAcqData()->mBaselineClamp = state;
            MarkCurrentSettingsChanged();
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetBaselineOffset(int offset) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: offset[ %d ]\n", offset);
        const TCameraCapabilities* capabilities = SlotCapabilities(call);
        // A missing capability answers 20992 here, not the 20991 of SetBaselineClamp.
        if (capabilities != nullptr &&
            call.RequireAvailable(capabilities->CanSetBaselineOffset()) &&
            call.RequireNotAcquiring() &&
            call.RequireParameter(1, offset >= -kOffsetLimit && offset <= kOffsetLimit)) {
            // The integer division cuts toward zero: 250 becomes 200, -250 becomes -200 and 99
            // becomes 0. The range check saw the raw value, so 1050 is refused rather than cut to
            // 1000.
            CurrentAcqData()->mBaselineOffset = offset / kOffsetStep * kOffsetStep;
            MarkCurrentSettingsChanged();
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetEMAdvanced(int state) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: state[ %d ]\n", state);
        const TCameraCapabilities* capabilities = SlotCapabilities(call);
        if (capabilities != nullptr && call.RequireAvailable(capabilities->CanSetEMAdvanced()) &&
            call.RequireNotAcquiring() && call.RequireParameter(1, state == 0 || state == 1)) {
            CurrentAcqData()->mEMAdvanced = state;
            MarkCurrentSettingsChanged();
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
