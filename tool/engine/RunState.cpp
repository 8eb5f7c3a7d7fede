// TRunState: the locked transitions of the engine's run state.
#include "engine/RunState.h"

int TRunState::SetState(int32_t state) {
    OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
    mState.store(state);
    return 0;
}

void TRunState::BeginStep() {
    OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
    // Test and store share one lock, so Stop cannot slip in between and be overwritten.
    if (mState.load() == kIdle) {
        mState.store(kRunning);
    }
}

int TRunState::Stop() {
    OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
    // A request made while idle is dropped and does not stop the next step.
    if (mState.load() == kRunning) {
        mState.store(kStopping);
    }
    return 0;
}
