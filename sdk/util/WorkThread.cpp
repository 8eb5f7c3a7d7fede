// Work threads started through the common thread start.
#include "util/WorkThread.h"

#include "util/Clock.h"
#include "util/Thread.h"

namespace OrvelUtility {

TOrvelWorkThread::TOrvelWorkThread(TOrvelWorkThreadRoutine* routine, int32_t priorityLevel) {
    if (routine == nullptr) {
        return;
    }
    TStartedThread started = StartThread([routine] { routine->Run(); }, priorityLevel);
    mThread = std::move(started.mThread);
    mExitState = std::move(started.mExitState);
}

TOrvelWorkThread::~TOrvelWorkThread() {
    if (mThread.joinable()) {
        mThread.detach();
    }
}

void TOrvelWorkThread::WaitForExit() {
    if (mExitState) {
        mExitState->Wait(kInfiniteWait);
    }
}

}  // namespace OrvelUtility
