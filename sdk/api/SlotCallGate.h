// What keeps a camera slot's objects alive while an API call uses them. Each call pins the slot
// that is current when it starts and counts itself as a user of that slot (an atomic count, no
// lock, so the status and temperature queries stay free of the global SDK lock). The calls that
// build or free a slot's objects (Initialize, InitializeDevice, ShutDown, the process teardown)
// own the slot: they shut new users out and wait until the users in progress have left before
// they touch an object. A user that comes while an owner works sees its slot as not set up
// (20075); so does every call once the process is ending.
#pragma once

#include <cstddef>

// How an outermost call uses its slot: a user reads and changes what the slot holds; an owner
// builds or frees the slot's objects.
enum class TSlotAccess { user, owner };

// The outermost API call on a thread pins its slot for itself and every call it makes, until it
// ends. A user is admitted unless an owner works on the slot; an owner waits for any other owner
// of the slot, shuts users out and waits until those in progress have left. A scope opened inside
// another on the same thread changes nothing.
class TSlotCallScope {
public:
    // The current slot.
    explicit TSlotCallScope(TSlotAccess access);
    TSlotCallScope(TSlotAccess access, std::size_t slot);
    ~TSlotCallScope();
    TSlotCallScope(const TSlotCallScope&) = delete;
    TSlotCallScope& operator=(const TSlotCallScope&) = delete;

    // False once the process is ending: the call must not start (it answers 20075).
    bool MayRun() const { return mMayRun; }

private:
    bool mOutermost = false;
    bool mInProcess = false;
    bool mUser = false;
    bool mOwner = false;
    bool mMayRun = true;
};

// The slot the thread's outermost call pinned; false outside any call.
bool PinnedSlot(std::size_t& slot);
// False inside a call that its slot shut out; true in an admitted call, in an owner's call, and
// outside any call (device and monitor threads, which end before their slot's objects go).
bool PinnedSlotReachable();

// The end of the process: no call starts from now on, and every call in progress (owners
// included) has left when this returns. The slots stay shut for good.
void CloseSlotsForProcessEnd();
// True once CloseSlotsForProcessEnd began.
bool IsProcessEnding();
