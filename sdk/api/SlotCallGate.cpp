// The per-slot user counts and owner locks, and the process-wide count of calls in progress.
#include "api/SlotCallGate.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "api/CameraSlots.h"
#include "api/GlobalSDKLock.h"
#include "api/ProcessFrame.h"
#include "util/Clock.h"
#include "util/CriticalSection.h"
#include "util/Log.h"
#include "util/UntilProcessEnd.h"

namespace {

using RealClock = OrvelUtility::SdkClock::RealClock;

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
    // Waits until the count is at most what `most()` gives, or until `deadline`; whether it came
    // there. `most()` is looked at again now and then too, as it may change without a leaver's
    // wake-up.
    template <class Most>
    bool WaitUntilAtMost(RealClock::time_point deadline, Most most) {
        std::unique_lock<std::mutex> lock(mMutex);
        const auto reached = [&] { return mCount.load() <= most(); };
        while (!reached()) {
            const RealClock::time_point now = RealClock::now();
            if (now >= deadline) {
                return false;
            }
            mLeft.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(10)));
        }
        return true;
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
// The process end closes every slot for good and wakes every waiting owner and user.
struct TSlotGate {
    std::atomic<int32_t> users{0};
    std::atomic<bool> closed{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool owned = false;
    // The owner at work only passes: users wait for it.
    bool passing = false;
    uint64_t nextTicket = 0;
    uint64_t turn = 0;
};

struct TGates {
    std::array<TSlotGate, kCameraSlotCount> slots;
    TCallCount calls;
    // The frame calls in progress, which the frame's teardown waits for.
    TCallCount frameCalls;
    std::atomic<bool> ending{false};
    // Between CloseSDKProcess and the next OpenSDKProcess: only the frame's teardown is admitted.
    std::atomic<bool> frameShut{false};
};

TGates& Gates() {
    static OrvelUtility::TUntilProcessEnd<TGates> gates;
    return gates.Get();
}

// What the thread's outermost call holds.
struct TPin {
    int32_t depth = 0;
    std::size_t slot = 0;
    bool admitted = false;
    bool user = false;
    bool owner = false;
    bool frame = false;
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
bool TryEnterAsUser(TSlotGate& gate) {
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

// A closed slot refuses the user unless a passing owner closed it: the user then waits until it
// has left and tries again (another owner may have come meanwhile). It gives up when the process
// begins to end.
bool EnterAsUser(TSlotGate& gate, const std::atomic<bool>& ending) {
    while (!TryEnterAsUser(gate)) {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.changed.wait(lock,
                          [&] { return !gate.closed.load() || !gate.passing || ending.load(); });
        if (ending.load() || gate.closed.load()) {
            return false;
        }
    }
    return true;
}

// Under the gate's mutex: the slot is free for the owner whose ticket is next.
void PassTurn(TSlotGate& gate) {
    gate.owned = false;
    gate.passing = false;
    ++gate.turn;
    gate.changed.notify_all();
}

// Waits for the owners that came before, closes the slot and waits until its users have left;
// false when the process began to end meanwhile (a user that a call of the exiting thread holds
// never leaves), the slot then staying closed for good. An owner that gives up while it waits for
// its turn leaves the order to the end of the process, which every later owner gives up to too.
bool EnterAsOwner(TSlotGate& gate, const std::atomic<bool>& ending, bool passing) {
    std::unique_lock<std::mutex> lock(gate.mutex);
    const uint64_t ticket = gate.nextTicket++;
    gate.changed.wait(lock, [&] { return gate.turn == ticket || ending.load(); });
    if (ending.load()) {
        return false;
    }
    gate.owned = true;
    gate.passing = passing;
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

// The calls of other threads that `gate` still counts: those of this thread's own outermost
// call left out.
int32_t OtherUsers(const TSlotGate& gate, std::size_t slot) {
    const bool ownUser = tPin.depth > 0 && tPin.user && tPin.slot == slot;
    return gate.users.load() - (ownUser ? 1 : 0);
}

bool OtherOwnerAtWork(const TSlotGate& gate, std::size_t slot) {
    const bool ownOwner = tPin.depth > 0 && tPin.owner && tPin.slot == slot;
    return gate.owned && !ownOwner;
}

// 1 when this thread's outermost call is a frame call, which the frame counts.
int32_t OwnFrameCall() {
    return tPin.depth > 0 && tPin.frame ? 1 : 0;
}

// What the process end gave up waiting for.
void LogCallsLeftBehind(TGates& gates, int32_t ownCalls, uint32_t limitMs) {
    OrvelLog::Record record{OrvelLog::Severity::warning, "CloseSlotsForProcessEnd", __LINE__};
    record << "The process end went on after " << limitMs << " ms without "
           << gates.calls.Load() - ownCalls << " calls in progress of other threads:";
    for (std::size_t slot = 0; slot < gates.slots.size(); ++slot) {
        TSlotGate& gate = gates.slots[slot];
        const std::lock_guard<std::mutex> lock(gate.mutex);
        const int32_t users = OtherUsers(gate, slot);
        const bool owner = OtherOwnerAtWork(gate, slot);
        if (users > 0 || owner) {
            record << " slot " << static_cast<int32_t>(slot) << " (" << users << " users"
                   << (owner ? ", its owner at work" : "") << ", left as it is)";
        }
    }
    record << " " << gates.frameCalls.Load() - OwnFrameCall() << " frame calls";
}

}  // namespace

TSlotCallScope::TSlotCallScope(TSlotAccess access) : TSlotCallScope(access, CurrentSlotIndex()) {}

TSlotCallScope::TSlotCallScope(TSlotAccess access, std::size_t slot) {
    OrvelUtility::WitnessProcessExit();
    if (tPin.depth > 0) {
        ++tPin.depth;
        mMayRun = tPin.admitted;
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
    tPin = {1, pinned, mMayRun, mUser, mOwner, mFrameCall};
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
    const bool teardown = access == TSlotAccess::teardown;
    if (gates.frameShut.load() && !teardown) {
        return;
    }
    TSlotGate& gate = gates.slots[slot];
    if (access == TSlotAccess::frame) {
        gates.frameCalls.Enter();
        mFrameCall = true;
    } else if (access == TSlotAccess::user) {
        mUser = EnterAsUser(gate, gates.ending);
    } else {
        mOwner = EnterAsOwner(gate, gates.ending, access == TSlotAccess::passingOwner);
    }
    // Looked at again once in: CloseSDKProcess may have begun while this call waited for its
    // slot, and the teardown, done with the slot already, would not wait for it; the call would
    // run behind it on the objects it frees, or start a camera after it.
    mMayRun = (mUser || mOwner || mFrameCall) && (teardown || !gates.frameShut.load());
    if (!mMayRun) {
        LeaveSlot(slot);
    }
}

void TSlotCallScope::LeaveSlot(std::size_t slot) noexcept {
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
    if (mFrameCall) {
        gates.frameCalls.Leave();
        mFrameCall = false;
    }
}

void TSlotCallScope::Release(std::size_t slot) noexcept {
    LeaveSlot(slot);
    if (mInProcess) {
        Gates().calls.Leave();
        mInProcess = false;
    }
}

TSlotCallScope::~TSlotCallScope() {
    --tPin.depth;
    if (!mOutermost) {
        return;
    }
    Release(tPin.slot);
    tPin = {};
}

bool PinnedSlot(std::size_t& slot) {
    if (tPin.depth == 0 || !(tPin.user || tPin.owner)) {
        return false;
    }
    slot = tPin.slot;
    return true;
}

bool PinnedSlotReachable() {
    return tPin.depth == 0 || tPin.user || tPin.owner;
}

bool InAdmittedCall() {
    return tPin.depth > 0 && tPin.admitted;
}

bool CloseSlotsForProcessEnd(uint32_t limitMs) {
    TGates& gates = Gates();
    const RealClock::time_point deadline = OrvelUtility::SdkClock::RealTimeDeadline(limitMs);
    gates.ending.store(true);
    // Closed, and every owner that waits (for another owner, or for the users of its slot, this
    // thread's call among them) and every user that waits for a passing owner is woken to give
    // up: the calls in progress all come to an end.
    for (TSlotGate& gate : gates.slots) {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.closed.store(true);
        gate.changed.notify_all();
    }
    // A handler run from inside a call of this thread waits for the others only, and not for
    // those that wait for the global SDK lock when that call holds it: they never get it (the
    // exiting call never returns), so they touch nothing more, and waiting for them would never
    // end. Nor does the wait for a call that waits for that lock through another thread, or for
    // a device lock the exiting call holds: the limit ends it.
    const int32_t own = tPin.depth > 0 ? 1 : 0;
    const TGlobalSDKLock& global = GetGlobalSDKLock();
    const bool heldHere = global.IsOwnedByThisThread();
    if (gates.calls.WaitUntilAtMost(
            deadline, [&] { return own + (heldHere ? global.CountedWaiters() : 0); })) {
        return true;
    }
    LogCallsLeftBehind(gates, own, limitMs);
    return false;
}

bool IsProcessEnding() {
    return Gates().ending.load();
}

bool SlotStillUsed(std::size_t slot) {
    const std::size_t index = SlotOf(slot);
    TSlotGate& gate = Gates().slots[index];
    const std::lock_guard<std::mutex> lock(gate.mutex);
    return OtherUsers(gate, index) > 0 || OtherOwnerAtWork(gate, index);
}

std::size_t CallsInProgress() {
    return static_cast<std::size_t>(std::max(Gates().calls.Load(), int32_t{0}));
}

std::size_t SlotOwnersQueued(std::size_t slot) {
    TSlotGate& gate = Gates().slots[SlotOf(slot)];
    const std::lock_guard<std::mutex> lock(gate.mutex);
    return static_cast<std::size_t>(gate.nextTicket - gate.turn);
}

void ShutSlotsForFrameTeardown() {
    Gates().frameShut.store(true);
}

void AwaitFrameCalls() {
    const int32_t own = OwnFrameCall();
    Gates().frameCalls.WaitUntilAtMost(RealClock::time_point::max(), [own] { return own; });
}

void OpenSlotsForFrameSetUp() {
    Gates().frameShut.store(false);
}
