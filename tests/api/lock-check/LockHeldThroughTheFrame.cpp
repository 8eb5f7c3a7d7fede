// The same write with the lock held through the frame: the helper only asks whether this thread
// holds it, and the rollback ends under the frame's lock. The lock check passes it.
#include "api/ApiCall.h"
#include "api/ProcessFrame.h"
#include "util/ScopeGuard.h"

namespace {

int gGain = 0;

bool WriteGainUnderTheCallersLock(int gain) {
    if (!GetGlobalSDKLock().IsOwnedByThisThread()) {
        return false;
    }
    gGain = gain;
    return true;
}

}  // namespace

unsigned int ovsys_ProbeLockHeldThroughTheFrame(int gain) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.LockSDK();
        const int before = gGain;
        const TScopeGuard rollback([before] { gGain = before; });
        WriteGainUnderTheCallersLock(gain);
        return call.GetResult();
    });
}
