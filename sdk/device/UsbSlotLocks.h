// The locks of a USB device manager's 256 device slots and the scoped holders of one slot or of
// all. One small monitor keeps who holds what, so a thread holds at most that monitor's mutex, and
// only for a moment, however many slots it holds (a scan holds all 256).
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace OrvelUsb {

inline constexpr size_t kSlotCount = 256;

// A scan holds all slots, excluding every other thread; a slot operation holds its slot only.
// Both are re-entrant for their holder. The holder of all slots may take any slot; a thread that
// holds slots may take all once no other thread holds one. A scan that waits goes before slot
// operations of threads that hold nothing yet, so a stream of them cannot keep it out.
class TUsbSlotLocks {
public:
    TUsbSlotLocks() = default;
    TUsbSlotLocks(const TUsbSlotLocks&) = delete;
    TUsbSlotLocks& operator=(const TUsbSlotLocks&) = delete;

    // Blocks until the calling thread holds every slot.
    void LockAll();
    // Gives one level of LockAll back; only its holder may call it.
    void UnlockAll();
    // Blocks until the calling thread holds `slot` (below kSlotCount).
    void LockSlot(size_t slot);
    // Gives one level of LockSlot back; only its holder may call it.
    void UnlockSlot(size_t slot);

private:
    struct Holder {
        std::thread::id thread;
        uint32_t depth = 0;

        bool IsHeldBy(std::thread::id id) const { return depth > 0 && thread == id; }
    };

    size_t SlotsHeldBy(std::thread::id id) const;
    bool MaySlotBeTaken(const Holder& slot, std::thread::id id) const;

    std::mutex mMutex;
    std::condition_variable mReleased;
    Holder mAll;
    uint32_t mScansWaiting = 0;
    std::array<Holder, kSlotCount> mSlots;
    size_t mSlotsHeld = 0;
};

// Holds every slot for the lifetime of the object.
class TAllSlotsLock {
public:
    explicit TAllSlotsLock(TUsbSlotLocks& locks) : mLocks(locks) { mLocks.LockAll(); }
    ~TAllSlotsLock() { mLocks.UnlockAll(); }
    TAllSlotsLock(const TAllSlotsLock&) = delete;
    TAllSlotsLock& operator=(const TAllSlotsLock&) = delete;

private:
    TUsbSlotLocks& mLocks;
};

// Holds one slot; movable, so a look-up can hand it to its caller.
class TSlotLock {
public:
    TSlotLock(TUsbSlotLocks& locks, size_t slot) : mLocks(&locks), mSlot(slot) {
        mLocks->LockSlot(slot);
    }
    ~TSlotLock() {
        if (mLocks != nullptr) {
            mLocks->UnlockSlot(mSlot);
        }
    }
    TSlotLock(TSlotLock&& other) noexcept
        : mLocks(std::exchange(other.mLocks, nullptr)), mSlot(other.mSlot) {}
    TSlotLock& operator=(TSlotLock&&) = delete;
    TSlotLock(const TSlotLock&) = delete;
    TSlotLock& operator=(const TSlotLock&) = delete;

    size_t Slot() const { return mSlot; }

private:
    TUsbSlotLocks* mLocks;
    size_t mSlot;
};

}  // namespace OrvelUsb
