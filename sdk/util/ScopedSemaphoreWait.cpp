// Scoped, bounded semaphore waits.
#include "util/ScopedSemaphoreWait.h"

namespace OrvelUtility {

TScopedSemaphoreWait::TScopedSemaphoreWait(TOrvelSemaphore* semaphore, uint32_t timeoutMs)
    : mSemaphore(semaphore), mObtained(semaphore != nullptr && semaphore->Wait(timeoutMs)) {}

TScopedSemaphoreWait::~TScopedSemaphoreWait() {
    if (mObtained) {
        mSemaphore->Release();
    }
}

}  // namespace OrvelUtility
