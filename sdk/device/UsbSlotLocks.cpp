// The slot locks' monitor: holders and depths under one mutex, waiters on one condition.
#include "device/UsbSlotLocks.h"

#include <algorithm>

#include "util/Clock.h"

namespace OrvelUsb {

// Grants single slots and whole scans from holder records and counters guarded by one mutex. A
// request that cannot be granted sleeps on the shared condition, and the last release of a slot or
// scan wakes the waiters to test their own predicates again. A repeated lock by the holder only
// raises a depth, so each lock call needs its own unlock.
void TUsbSlotLocks::LockAll() {
    std::unique_lock lock(mMutex);
    const std::thread::id self = std::this_thread::get_id();
    if (mAll.IsHeldBy(self)) {
        ++mAll.depth;
        return;
    }
    ++mScansWaiting;
    OrvelUtility::SdkClock::WaitFor(mReleased, lock, OrvelUtility::kInfiniteWait, [&] {
        // The caller's own slots do not block it: three held, all its own, passes; a fourth held
        // by another thread makes it wait.
        return mAll.depth == 0 && mSlotsHeld == SlotsHeldBy(self);
    });
    --mScansWaiting;
    mAll = {self, 1};
}

void TUsbSlotLocks::UnlockAll() {
    {
        std::lock_guard lock(mMutex);
        if (--mAll.depth > 0) {
            return;
        }
        mAll.thread = {};
    }
    // Waiters test different conditions, so waking just one could pick a thread that still cannot
    // go on.
    mReleased.notify_all();
}

void TUsbSlotLocks::LockSlot(size_t slot) {
    std::unique_lock lock(mMutex);
    const std::thread::id self = std::this_thread::get_id();
    Holder& holder = mSlots[slot];
    if (holder.IsHeldBy(self)) {
        ++holder.depth;
        return;
    }
    OrvelUtility::SdkClock::WaitFor(mReleased, lock, OrvelUtility::kInfiniteWait,
                                    [&] { return MaySlotBeTaken(holder, self); });
    holder = {self, 1};
    ++mSlotsHeld;
}

void TUsbSlotLocks::UnlockSlot(size_t slot) {
    {
        std::lock_guard lock(mMutex);
        Holder& holder = mSlots[slot];
        if (--holder.depth > 0) {
            return;
        }
        holder.thread = {};
        --mSlotsHeld;
    }
    mReleased.notify_all();
}

size_t TUsbSlotLocks::SlotsHeldBy(std::thread::id id) const {
    if (mSlotsHeld == 0) {
        return 0;
    }
    return static_cast<size_t>(std::count_if(mSlots.begin(), mSlots.end(),
                                             [id](const Holder& h) { return h.IsHeldBy(id); }));
}

// A thread that already holds slots is let on past a waiting scan: the scan waits for it.
bool TUsbSlotLocks::MaySlotBeTaken(const Holder& slot, std::thread::id id) const {
    if (slot.depth > 0) {
        return false;
    }
    if (mAll.depth > 0) {
        return mAll.thread == id;
    }
    // Without the second test, a thread holding slot 3 and asking for slot 5 would wait for the
    // scan while the scan waits for slot 3.
    return mScansWaiting == 0 || SlotsHeldBy(id) > 0;
}

}  // namespace OrvelUsb
