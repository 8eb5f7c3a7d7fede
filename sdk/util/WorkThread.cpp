// Work threads started through the common thread start.
#include "util/WorkThread.h"

#include "util/Thread.h"

namespace OrvelUtility {

TOrvelWorkThread::TOrvelWorkThread(TOrvelWorkThreadRoutine* routine, int32_t priorityLevel) {
    if (routine == nullptr) {
        return;
    }
    mThread = StartThread([routine] { routine->Run(); }, priorityLevel).mThread;
}

TOrvelWorkThread::~TOrvelWorkThread() {
    JoinStartedThread(mThread);
}

void TOrvelWorkThread::WaitForExit() {
    JoinStartedThread(mThread);
}

}  // namespace OrvelUtility
