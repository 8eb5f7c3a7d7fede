// IsCountConvertModeAvailable and SetFilterMode: how acquired data are post-processed, and the
// process-wide filter mode behind SetFilterMode.
#include <atomic>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/orvelsdk.h"

namespace {

constexpr uint32_t kCountConvertModeUnusable = 20101;

// Atomic because one value serves the whole process and is read and written here without a lock.
std::atomic<int32_t> gFilterMode{0};

// Without a capabilities record the answer is false, so the pointer is never followed when null.
bool HasCountConvert() {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return capabilities != nullptr && capabilities->HasCountConvert();
}

}  // namespace

int32_t GetFilterMode() {
    return gFilterMode.load();
}

// Stores the value unchecked; the range 0 to 2 is enforced in SetFilterMode, so another caller
// must check it first.
void StoreFilterMode(int32_t mode) {
    gFilterMode.store(mode);
}

unsigned int IsCountConvertModeAvailable(int _i_mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _i_mode[ %d ]\n", _i_mode);
        // The order matters: mode 7 on a camera without count convert fails the support check
        // before its range is looked at, and the records check must precede the use of
        // CurrentAcqData() below.
        if (call.RequireSlotSetUp() && call.RequireSupported(HasCountConvert()) &&
            call.RequireParameter(1, _i_mode >= 0 && _i_mode <= 2) && call.RequireSlotRecords()) {
            RequireCheck(call,
                         CurrentAcqData()->CanUseCountConvertMode(IsProductID18Camera(), _i_mode),
                         kCountConvertModeUnusable);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetFilterMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: mode[ %d ]\n", mode);
        // The checks concern the current slot, yet the stored mode is not kept per slot; a refused
        // call leaves the previous mode in place.
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() &&
            call.RequireParameter(1, mode >= 0 && mode <= 2)) {
            StoreFilterMode(mode);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
