// The per-slot user counts and owner locks, and the process-wide count of calls in progress.
#include "api/SlotCallGate.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "api/CameraSlots.h"

namespace {

// A count that a waiter can wait to see at a value; the last leaver wakes it.
class TCallCount {
public:
    void Enter() { mCount.fetch_add(1); }
    void Leave() {
        mCount.fetch_sub(1);
        const std::lock_guard<std::mutex> lock(mMutex);
        mLeft.notify_all();
    }
    int32_t Load() const { return mCount.load(); }
    void WaitUntil(int32_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        mLeft.wait(lock, [&] { return mCount.load() <= count; });
    }

private:
    std::atomic<int32_t> mCount{0};
    std::mutex mMutex;
    std::condition_variable mLeft;
};

struct TSlotGate {
    TCallCount users;
    std::atomic<bool> owned{false};
    std::mutex ownerLock;
};

struct TGates {
    std::array<TSlotGate, kCameraSlotCount> slots;
    TCallCount calls;
    std::atomic<bool> ending{false};
};

// Never destroyed: a program's thread may still call in while the process exits.
TGates& Gates() {
    static auto* const gates = new TGates;
    return *gates;
}

// What the thread's outermost call pinned.
struct TPin {
    int32_t depth = 0;
    std::size_t slot = 0;
    bool reachable = true;
};

thread_local TPin tPin;

std::size_t SlotOf(std::size_t slot) {
    return slot < static_cast<std::size_t>(kCameraSlotCount) ? slot : 0;
}

}  // namespace

TSlotCallScope::TSlotCallScope(TSlotAccess access) : TSlotCallScope(access, CurrentSlotIndex()) {}

TSlotCallScope::TSlotCallScope(TSlotAccess access, std::size_t slot) {
    if (tPin.depth++ > 0) {
        return;
    }
    mOutermost = true;
    tPin.slot = SlotOf(slot);
    tPin.reachable = false;
    TGates& gates = Gates();
    // Checked before counting too, so calls refused in a loop never hold the count above 0.
    if (gates.ending.load()) {
        mMayRun = false;
        return;
    }
    gates.calls.Enter();
    mInProcess = true;
    if (gates.ending.load()) {
        mMayRun = false;
        return;
    }
    TSlotGate& gate = gates.slots[tPin.slot];
    if (access == TSlotAccess::owner) {
        gate.ownerLock.lock();
        mOwner = true;
        gate.owned.store(true);
        gate.users.WaitUntil(0);
        tPin.reachable = true;
        return;
    }
    if (gate.owned.load()) {
        return;
    }
    gate.users.Enter();
    if (gate.owned.load()) {
        gate.users.Leave();
        return;
    }
    mUser = true;
    tPin.reachable = true;
}

TSlotCallScope::~TSlotCallScope() {
    --tPin.depth;
    if (!mOutermost) {
        return;
    }
    TGates& gates = Gates();
    TSlotGate& gate = gates.slots[tPin.slot];
    if (mOwner) {
        gate.owned.store(false);
        gate.ownerLock.unlock();
    }
    if (mUser) {
        gate.users.Leave();
    }
    if (mInProcess) {
        gates.calls.Leave();
    }
    tPin.reachable = true;
}

bool PinnedSlot(std::size_t& slot) {
    if (tPin.depth == 0) {
        return false;
    }
    slot = tPin.slot;
    return true;
}

bool PinnedSlotReachable() {
    return tPin.depth == 0 || tPin.reachable;
}

void CloseSlotsForProcessEnd() {
    TGates& gates = Gates();
    gates.ending.store(true);
    // A handler run from inside a call of this thread waits for the others only.
    gates.calls.WaitUntil(tPin.depth > 0 ? 1 : 0);
    for (TSlotGate& gate : gates.slots) {
        gate.owned.store(true);
    }
}

bool IsProcessEnding() {
    return Gates().ending.load();
}
