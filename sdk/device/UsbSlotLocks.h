// The 256 slot locks of a USB device manager, one per device slot, and the scoped holders of one
// slot or of all. All slots are always entered in ascending order from a thread that holds no
// slot lock (or all of them already), and left in descending order, so two threads that need
// several slots cannot wait on each other.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "util/CriticalSection.h"

namespace OrvelUsb {

inline constexpr size_t kSlotCount = 256;

class TUsbSlotLocks {
public:
    TUsbSlotLocks() = default;
    TUsbSlotLocks(const TUsbSlotLocks&) = delete;
    TUsbSlotLocks& operator=(const TUsbSlotLocks&) = delete;

    OrvelUtility::TOrvelCriticalSection& operator[](size_t slot) { return mLocks[slot]; }

    void LockAll() {
        for (auto& lock : mLocks) {
            lock.Enter();
        }
    }

    void UnlockAll() {
        for (auto lock = mLocks.rbegin(); lock != mLocks.rend(); ++lock) {
            lock->Leave();
        }
    }

private:
    std::array<OrvelUtility::TOrvelCriticalSection, kSlotCount> mLocks;
};

// Holds every slot lock for the lifetime of the object.
class TAllSlotsLock {
public:
    explicit TAllSlotsLock(TUsbSlotLocks& locks) : mLocks(locks) { mLocks.LockAll(); }
    ~TAllSlotsLock() { mLocks.UnlockAll(); }
    TAllSlotsLock(const TAllSlotsLock&) = delete;
    TAllSlotsLock& operator=(const TAllSlotsLock&) = delete;

private:
    TUsbSlotLocks& mLocks;
};

// Holds one slot lock; movable, so a look-up can hand it to its caller.
class TSlotLock {
public:
    TSlotLock(TUsbSlotLocks& locks, size_t slot) : mLock(&locks[slot]), mSlot(slot) {
        mLock->Enter();
    }
    ~TSlotLock() {
        if (mLock != nullptr) {
            mLock->Leave();
        }
    }
    TSlotLock(TSlotLock&& other) noexcept
        : mLock(std::exchange(other.mLock, nullptr)), mSlot(other.mSlot) {}
    TSlotLock& operator=(TSlotLock&&) = delete;
    TSlotLock(const TSlotLock&) = delete;
    TSlotLock& operator=(const TSlotLock&) = delete;

    size_t Slot() const { return mSlot; }

private:
    OrvelUtility::TOrvelCriticalSection* mLock;
    size_t mSlot;
};

}  // namespace OrvelUsb
