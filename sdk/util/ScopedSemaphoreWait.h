// A bounded wait on a named semaphore for the length of a block: the semaphore is released at the
// end only when this wait obtained it, so a wait that timed out never gives back a semaphore that
// another thread or process holds.
#pragma once

#include <cstdint>

#include "util/Semaphore.h"

namespace OrvelUtility {

class TScopedSemaphoreWait {
public:
    // Waits up to `timeoutMs` of real time (kInfiniteWait: no limit). A null semaphore is never
    // obtained.
    TScopedSemaphoreWait(TOrvelSemaphore* semaphore, uint32_t timeoutMs);
    // The same wait, in short slices of real time, given up (not obtained) as soon as `giveUp`
    // answers true between two slices: a long wait that outlives what it waited for.
    TScopedSemaphoreWait(TOrvelSemaphore* semaphore, uint32_t timeoutMs, bool (*giveUp)());
    // Releases the semaphore when this wait obtained it.
    ~TScopedSemaphoreWait();
    TScopedSemaphoreWait(const TScopedSemaphoreWait&) = delete;
    TScopedSemaphoreWait& operator=(const TScopedSemaphoreWait&) = delete;

    bool Obtained() const { return mObtained; }

private:
    TOrvelSemaphore* mSemaphore;
    bool mObtained;
};

}  // namespace OrvelUtility
