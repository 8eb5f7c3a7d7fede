// What keeps a camera slot's objects alive while an API call uses them. Each call pins the slot
// that is current when it starts and counts itself as a user of that slot (an atomic count, no
// lock, so the status and temperature queries stay free of the global SDK lock). The calls that
// build or free a slot's objects (Initialize, InitializeDevice, ShutDown, the process teardown)
// own the slot, and so does every call that replaces or rebuilds one of them (the head data's
// commit, reload and reset): they shut new users out and wait until the users in progress have
// left before they touch an object. A user that comes while an owner works does not run: it
// answers 20075, as every call does once the process is ending.
#pragma once

#include <cstddef>

// How an outermost call uses its slot: a user reads and changes what the slot holds; an owner
// builds or frees the slot's objects; the frame's teardown is an owner that shut slots still
// admit (ShutSlotsForFrameTeardown).
enum class TSlotAccess { user, owner, teardown };

// The outermost API call on a thread pins its slot for itself and every call it makes, until it
// ends. A user is admitted unless an owner works on the slot; an owner waits for any other owner
// of the slot, in the order the owners came, shuts users out and waits until those in progress
// have left. An owner still waiting when the process begins to end gives up. A scope opened
// inside another on the same thread changes nothing. A constructor that throws leaves the thread
// and the slot as they were.
class TSlotCallScope {
public:
    // The current slot.
    explicit TSlotCallScope(TSlotAccess access);
    TSlotCallScope(TSlotAccess access, std::size_t slot);
    ~TSlotCallScope();
    TSlotCallScope(const TSlotCallScope&) = delete;
    TSlotCallScope& operator=(const TSlotCallScope&) = delete;

    // False for a call that was not admitted (its slot's owner works, or the process is
    // ending): it must not start, and answers 20075. A nested scope takes its outermost call's.
    bool MayRun() const { return mMayRun; }

private:
    void Admit(TSlotAccess access, std::size_t slot);
    // Gives back what Admit took, also after a throw part-way.
    void Release(std::size_t slot) noexcept;

    bool mOutermost = false;
    bool mInProcess = false;
    bool mUser = false;
    bool mOwner = false;
    bool mMayRun = true;
};

// The slot the thread's outermost call pinned; false outside any call.
bool PinnedSlot(std::size_t& slot);
// False inside a call that was not admitted; true in an admitted call, in an owner's call, and
// outside any call (device and monitor threads, which end before their slot's objects go).
bool PinnedSlotReachable();

// The end of the process: no call starts from now on, owners that wait give up, and every call in
// progress of another thread has left when this returns, or waits for the global SDK lock that
// the handler's thread holds and so never goes on (run inside a call, the handler's own thread
// keeps its call). The slots stay shut for good.
void CloseSlotsForProcessEnd();
// True once CloseSlotsForProcessEnd began.
bool IsProcessEnding();
// The owners of `slot` at work or waiting for their turn: a test's way to know that an owner it
// started has come.
std::size_t SlotOwnersQueued(std::size_t slot);

// CloseSDKProcess, the program's last call: from now on every call is refused (20075) but the
// frame's teardown, whose owner scopes wait for the calls in progress slot by slot. The process
// end keeps its own, final closing.
void ShutSlotsForFrameTeardown();
// OpenSDKProcess, also after a CloseSDKProcess: calls are admitted again.
void OpenSlotsForFrameSetUp();
