// A helper that takes the global SDK lock through a call frame of its own, nested in the frame of
// the entry point that calls it: the nested frame lets the lock go when it ends, so the rollback
// the entry point declared ahead of the call puts the settings back without the lock. The lock
// check must name the helper, though it takes the lock only through a frame's LockSDK.
#include "api/ApiCall.h"
#include "util/ScopeGuard.h"

namespace {

int gGain = 0;

void WriteGainInAFrameOfItsOwn(int gain) {
    TApiCall::GuardedAs("ProbeNestedFrameLock", kResultSuccess, [&](TApiCall& held) {
        held.LockSDK();
        gGain = gain;
        return kResultSuccess;
    });
    // The nested frame has let the lock go here, before the caller's rollback runs.
}

}  // namespace

unsigned int ovsys_ProbeNestedFrameLock(int gain) {
    return TApiCall::Guarded([&](TApiCall& call) {
        const int before = gGain;
        const TScopeGuard rollback([before] { gGain = before; });
        WriteGainInAFrameOfItsOwn(gain);
        return call.GetResult();
    });
}
