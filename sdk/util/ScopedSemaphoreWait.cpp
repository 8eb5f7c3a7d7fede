// Scoped, bounded semaphore waits.
#include "util/ScopedSemaphoreWait.h"

#include <algorithm>

#include "util/Clock.h"

namespace OrvelUtility {

TScopedSemaphoreWait::TScopedSemaphoreWait(TOrvelSemaphore* semaphore, uint32_t timeoutMs)
    : mSemaphore(semaphore), mObtained(semaphore != nullptr && semaphore->Wait(timeoutMs)) {}

namespace {

// How often a wait that may be given up looks: short beside any caller's limit.
constexpr uint32_t kGiveUpSliceMs = 50;

bool WaitUnlessGivenUp(TOrvelSemaphore* semaphore, uint32_t timeoutMs, bool (*giveUp)()) {
    if (semaphore == nullptr) {
        return false;
    }
    uint32_t left = timeoutMs;
    while (!giveUp()) {
        const uint32_t slice =
            left == kInfiniteWait ? kGiveUpSliceMs : std::min(left, kGiveUpSliceMs);
        if (semaphore->Wait(slice)) {
            // Obtained after the give-up: given back at once, as no wait took it.
            if (giveUp()) {
                semaphore->Release();
                return false;
            }
            return true;
        }
        if (left != kInfiniteWait) {
            left -= slice;
            if (left == 0) {
                return false;
            }
        }
    }
    return false;
}

}  // namespace

TScopedSemaphoreWait::TScopedSemaphoreWait(TOrvelSemaphore* semaphore, uint32_t timeoutMs,
                                           bool (*giveUp)())
    : mSemaphore(semaphore), mObtained(WaitUnlessGivenUp(semaphore, timeoutMs, giveUp)) {}

TScopedSemaphoreWait::~TScopedSemaphoreWait() {
    if (mObtained) {
        mSemaphore->Release();
    }
}

}  // namespace OrvelUtility
