// A helper that takes the global SDK lock in a block of its own and lets it go before the frame of
// the entry point that calls it ends: the rollback the entry point declared ahead of the call then
// puts the settings back without the lock, while another thread may build on them. The lock
// check must name the helper, though the entry point's own body takes no lock.
#include "api/ApiCall.h"
#include "api/ProcessFrame.h"
#include "util/CriticalSection.h"
#include "util/ScopeGuard.h"

namespace {

int gExposure = 0;

void WriteExposureUnderALockOfItsOwn(int exposure) {
    {
        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
        gExposure = exposure;
    }
    // The lock is let go here, before the caller's rollback runs.
}

}  // namespace

unsigned int ovsys_ProbeEarlyLockRelease(int exposure) {
    return TApiCall::Guarded([&](TApiCall& call) {
        const int before = gExposure;
        const TScopeGuard rollback([before] { gExposure = before; });
        WriteExposureUnderALockOfItsOwn(exposure);
        return call.GetResult();
    });
}
