// The per-slot user counts and owner locks, and the process-wide count of calls in progress.
#include "api/SlotCallGate.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "api/CameraSlots.h"
#include "api/ProcessFrame.h"
#include "util/CriticalSection.h"
#include "util/UntilProcessEnd.h"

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
    // Waits until the count is at most what `most()` gives; that is looked at again now and
    // then too, as it may change without a leaver's wake-up.
    template <class Most>
    void WaitUntilAtMost(Most most) {
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mLeft.wait_for(lock, std::chrono::milliseconds(10),
                               [&] { return mCount.load() <= most(); })) {
        }
    }

private:
    std::atomic<int32_t> mCount{0};
    std::mutex mMutex;
    std::condition_variable mLeft;
};

// One slot's gate. Users count themselves in and out without a lock; an owner takes the slot
// under the mutex, closes it to new users and waits there until the users in progress have left.
// Owners take their turn in the order they came (a ticket each), so a thread that starts the
// camera up and shuts it down again and again cannot keep another owner out.
// The process end closes every slot for good and wakes every waiting owner.
struct TSlotGate {
    std::atomic<int32_t> users{0};
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool owned = false;
    uint64_t nextTicket = 0;
    uint64_t turn = 0;
};

struct TGates {
    std::array<TSlotGate, kCameraSlotCount> slots;
    TCallCount calls;
    std::atomic<bool> ending{false};
    // Between CloseSDKProcess and the next OpenSDKProcess: only the frame's teardown is admitted.
    std::atomic<bool> frameShut{false};
};

TGates& Gates() {
    static OrvelUtility::TUntilProcessEnd<TGates> gates;
    return gates.Get();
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

void LeaveAsUser(TSlotGate& gate) {
    if (gate.users.fetch_sub(1) == 1) {
        // Under the mutex, so an owner between its look at the count and its wait is woken.
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.changed.notify_all();
    }
}

// Admits a user unless the slot is closed; the second look sees an owner that closed the slot
// after the first one, which then waits for this user.
bool EnterAsUser(TSlotGate& gate) {
    if (gate.closed.load()) {
        return false;
    }
    gate.users.fetch_add(1);
    if (gate.closed.load()) {
        LeaveAsUser(gate);
        return false;
    }
    return true;
}

// Under the gate's mutex: the slot is free for the owner whose ticket is next.
void PassTurn(TSlotGate& gate) {
    gate.owned = false;
    ++gate.turn;
    gate.changed.notify_all();
}

// Waits for the owners that came before, closes the slot and waits until its users have left;
// false when the process began to end meanwhile (a user that a call of the exiting thread holds
// never leaves), the slot then staying closed for good. An owner that gives up while it waits for
// its turn leaves the order to the end of the process, which every later owner gives up to too.
bool EnterAsOwner(TSlotGate& gate, const std::atomic<bool>& ending) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    const uint64_t ticket = gate.nextTicket++;
    gate.changed.wait(lock, [&] { return gate.turn == ticket || ending.load(); });
    if (ending.load()) {
        return false;
    }
    gate.owned = true;
    gate.closed.store(true);
    try {
        gate.changed.wait(lock, [&] { return gate.users.load() == 0 || ending.load(); });
    } catch (...) {
        gate.closed.store(ending.load());
        PassTurn(gate);
        throw;
    }
    if (gate.users.load() != 0) {
        PassTurn(gate);
        return false;
    }
    return true;
}

void LeaveAsOwner(TSlotGate& gate, const std::atomic<bool>& ending) {
    const std::lock_guard<std::mutex> lock(gate.mutex);
    // Once the process is ending the slot stays closed.
    gate.closed.store(ending.load());
    PassTurn(gate);
}

}  // namespace

TSlotCallScope::TSlotCallScope(TSlotAccess access) : TSlotCallScope(access, CurrentSlotIndex()) {}

TSlotCallScope::TSlotCallScope(TSlotAccess access, std::size_t slot) {
    if (tPin.depth > 0) {
        ++tPin.depth;
        mMayRun = tPin.reachable;
        return;
    }
    const std::size_t pinned = SlotOf(slot);
    try {
        Admit(access, pinned);
    } catch (...) {
        Release(pinned);
        throw;
    }
    // Pinned only now: a throw above leaves the thread as it found it.
    mOutermost = true;
    tPin = {1, pinned, mMayRun};
    // The process end looks at the admitted calls that wait for the global SDK lock.
    OrvelUtility::CountSectionWaitsOfThisThread(mMayRun);
}

void TSlotCallScope::Admit(TSlotAccess access, std::size_t slot) {
    TGates& gates = Gates();
    mMayRun = false;
    // Checked before counting too, so calls refused in a loop never hold the count above 0.
    if (gates.ending.load()) {
        return;
    }
    gates.calls.Enter();
    mInProcess = true;
    if (gates.ending.load()) {
        return;
    }
    if (gates.frameShut.load() && access != TSlotAccess::teardown) {
        return;
    }
    TSlotGate& gate = gates.slots[slot];
    if (access != TSlotAccess::user) {
        mOwner = EnterAsOwner(gate, gates.ending);
        mMayRun = mOwner;
        return;
    }
    mUser = EnterAsUser(gate);
    mMayRun = mUser;
}

void TSlotCallScope::Release(std::size_t slot) noexcept {
    TGates& gates = Gates();
    TSlotGate& gate = gates.slots[slot];
    if (mOwner) {
        LeaveAsOwner(gate, gates.ending);
        mOwner = false;
    }
    if (mUser) {
        LeaveAsUser(gate);
        mUser = false;
    }
    if (mInProcess) {
        gates.calls.Leave();
        mInProcess = false;
    }
}

TSlotCallScope::~TSlotCallScope() {
    --tPin.depth;
    if (!mOutermost) {
        return;
    }
    OrvelUtility::CountSectionWaitsOfThisThread(false);
    Release(tPin.slot);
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
    // Closed, and every owner that waits (for another owner, or for the users of its slot, this
    // thread's call among them) is woken to give up: the calls in progress all come to an end.
    for (TSlotGate& gate : gates.slots) {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.closed.store(true);
        gate.changed.notify_all();
    }
    // A handler run from inside a call of this thread waits for the others only, and not for
    // those that wait for the global SDK lock when that call holds it: they never get it (the
    // exiting call never returns), so they touch nothing more, and waiting for them would never
    // end.
    const int32_t own = tPin.depth > 0 ? 1 : 0;
    const OrvelUtility::TOrvelCriticalSection& global = GetGlobalSDKLock();
    const bool heldHere = global.IsOwnedByThisThread();
    gates.calls.WaitUntilAtMost([&] { return own + (heldHere ? global.CountedWaiters() : 0); });
}

bool IsProcessEnding() {
    return Gates().ending.load();
}

std::size_t SlotOwnersQueued(std::size_t slot) {
    TSlotGate& gate = Gates().slots[SlotOf(slot)];
    const std::lock_guard<std::mutex> lock(gate.mutex);
    return static_cast<std::size_t>(gate.nextTicket - gate.turn);
}

void ShutSlotsForFrameTeardown() {
    Gates().frameShut.store(true);
}

void OpenSlotsForFrameSetUp() {
    Gates().frameShut.store(false);
}
