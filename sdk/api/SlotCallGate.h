// What keeps a camera slot's objects alive while an API call uses them. Each call pins the slot
// that is current when it starts and counts itself as a user of that slot (an atomic count, no
// lock, so the status and temperature queries stay free of the global SDK lock). The calls that
// build or free a slot's objects (Initialize, InitializeDevice, ShutDown, the process teardown)
// own the slot, and so do the calls that replace or rebuild one of them (the head data's commit,
// reload and reset, SetSlowestVSSpeed, the head's set-up after a USB link came back), for a moment
// only: they shut new users out and wait until the users in progress have left before they touch
// an object. A user that comes while an owner builds or frees the slot does not run: it answers
// 20075, as every call does once the process is ending or its frame is torn down; one that comes
// while a passing owner works waits for it.
#pragma once

#include <cstddef>
#include <cstdint>

// How an outermost call uses its slot: a user reads and changes what the slot holds; an owner
// builds or frees the slot's objects; a passing owner replaces or rebuilds one of them, which the
// slot's users wait for; the frame's teardown is an owner that shut slots still admit
// (ShutSlotsForFrameTeardown). A frame call uses no slot's objects, only the process frame
// (camera enumeration, handles and selection): no owner keeps it out, and the frame's teardown
// and the process end wait for it as for the calls of the slots.
enum class TSlotAccess { user, owner, passingOwner, teardown, frame };

// The outermost API call on a thread pins its slot for itself and every call it makes, until it
// ends. A user is admitted unless an owner works on the slot: it waits for a passing owner to
// leave, and is refused by one that builds or frees the slot. An owner waits for any other owner
// of the slot, in the order the owners came, shuts users out and waits until those in progress
// have left. Whatever waits gives up when the process begins to end, and a call that got its
// slot only after CloseSDKProcess began is refused all the same. A scope opened inside another
// on the same thread changes nothing. A constructor that throws leaves the thread and the slot as
// they were.
class TSlotCallScope {
public:
    // The current slot.
    explicit TSlotCallScope(TSlotAccess access);
    TSlotCallScope(TSlotAccess access, std::size_t slot);
    ~TSlotCallScope();
    TSlotCallScope(const TSlotCallScope&) = delete;
    TSlotCallScope& operator=(const TSlotCallScope&) = delete;

    // False for a call that was not admitted (its slot's owner builds or frees it, the frame is
    // torn down, or the process is ending): it must not start, and answers 20075. A nested scope
    // takes its outermost call's.
    bool MayRun() const { return mMayRun; }

private:
    void Admit(TSlotAccess access, std::size_t slot);
    // Gives the slot (or the frame) back, also after a throw part-way.
    void LeaveSlot(std::size_t slot) noexcept;
    // That and the count of calls in progress.
    void Release(std::size_t slot) noexcept;

    bool mOutermost = false;
    bool mInProcess = false;
    bool mUser = false;
    bool mOwner = false;
    bool mFrameCall = false;
    bool mMayRun = true;
};

// The slot the thread's outermost call pinned; false outside any call and in a frame call.
bool PinnedSlot(std::size_t& slot);
// False inside a call that was not admitted and inside a frame call; true in an admitted call of
// a slot, in an owner's call, and outside any call (device and monitor threads, which end before
// their slot's objects go).
bool PinnedSlotReachable();
// True inside an admitted call of this thread (of a slot or of the frame).
bool InAdmittedCall();

// How long, in real time, the process end waits for the calls in progress of other threads.
// Longer than any step of a call but the wait for another process's camera start-up: a call still
// in progress by then waits for something that never comes (a lock the exiting thread holds, or a
// thread that waits for one).
inline constexpr uint32_t kProcessEndWaitMs = 10000;

// The end of the process: no call starts from now on and owners that wait give up. Returns true
// once every call in progress of another thread has left, or waits for the global SDK lock that
// the handler's thread holds and so never goes on (run inside a call, the handler's own thread
// keeps its call); false when some are still in progress after `limitMs` of real time, which is
// logged with the slots they hold (SlotStillUsed). The slots stay shut for good.
bool CloseSlotsForProcessEnd(uint32_t limitMs);
// True once CloseSlotsForProcessEnd began.
bool IsProcessEnding();
// Whether a call of another thread still holds `slot`: a user in progress or an owner at work.
bool SlotStillUsed(std::size_t slot);

// A test's seam, used by nothing of the SDK: the owners of `slot` at work or waiting for their
// turn, so that a test knows an owner it started has come.
std::size_t SlotOwnersQueued(std::size_t slot);
// A test's seam, used by nothing of the SDK: the calls admitted and in progress, of every thread,
// so that a test knows a call it started is under way.
std::size_t CallsInProgress();

// CloseSDKProcess, the program's last call: from now on every call is refused (20075) but the
// frame's teardown, whose owner scopes wait for the calls in progress slot by slot. The process
// end keeps its own, final closing.
void ShutSlotsForFrameTeardown();
// The frame's teardown, once its slots are closed: waits until the frame calls in progress of
// other threads have left, before the frame's objects they use go.
void AwaitFrameCalls();
// OpenSDKProcess, also after a CloseSDKProcess: calls are admitted again.
void OpenSlotsForFrameSetUp();
