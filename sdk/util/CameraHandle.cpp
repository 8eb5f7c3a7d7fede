// The process's camera-handle counter under its own lock.
#include "util/CameraHandle.h"

#include <limits>

// Hands out handle bases from one process-wide counter, stepping and wrapping under its lock.
int32_t TCameraHandleCounter::Next() {
    OrvelUtility::TAutoOrvelCriticalSection lock(&mLock);
    // Tested before adding, since signed overflow is undefined.
    if (mLast > std::numeric_limits<int32_t>::max() - kHandleStep) {
        mLast = kHandleStep;
    } else {
        mLast += kHandleStep;
    }
    return mLast;
}

int32_t NewCameraHandle() {
    static TCameraHandleCounter counter;
    return counter.Next();
}
