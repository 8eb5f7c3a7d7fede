// The SDK's unnamed event, and the waitable signal behind it that thread handles share: one
// handle, one three-way wait for both.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "util/Clock.h"
#include "util/ProcessBound.h"

namespace OrvelUtility {

// A signalled/non-signalled state that threads wait on. With manual reset it stays signalled
// until Reset; otherwise each successful wait clears it, so one Set satisfies exactly one wait.
class TWaitableSignal {
public:
    TWaitableSignal(bool manualReset, bool initiallySignalled);
    TWaitableSignal(const TWaitableSignal&) = delete;
    TWaitableSignal& operator=(const TWaitableSignal&) = delete;

    void Set();
    void Reset();
    // True when the signal was (or became) set within `timeoutMs` of SDK time (kInfiniteWait:
    // no limit; 0: polls).
    bool Wait(uint32_t timeoutMs);
    // The same until the real `deadline`, whatever the clock's scale.
    bool WaitUntilRealTime(SdkClock::RealClock::time_point deadline);

private:
    // After a wait that saw the signal (mutex held): takes it unless it resets by hand; true.
    bool TakeSignalLocked();
    std::mutex mMutex;
    // A static event (a slot's temperature wake event) that a thread waits on is destroyed at
    // exit in a forked child too, where that thread does not exist.
    TProcessBound<std::condition_variable> mChanged;
    const bool mManualReset;
    bool mSignalled;
};

// A handle of a waitable object; shared, so a waiter keeps the object alive while it waits.
using TWaitHandle = std::shared_ptr<TWaitableSignal>;

// Results of the three-way wait.
inline constexpr int32_t kWaitAbandoned = 0;  // never produced here: no object is abandoned
inline constexpr int32_t kWaitTimedOut = 1;
inline constexpr int32_t kWaitEnded = 2;  // signalled, or the wait failed (no handle)

// Base of the one-handle boxes (events, thread handles): holds the handle, not owning what it
// stands for, and gives the three-way wait on it.
class TSingleHandleWaiter {
public:
    explicit TSingleHandleWaiter(TWaitHandle handle) : mHandle(std::move(handle)) {}

    const TWaitHandle& GetHandle() const { return mHandle; }

    // Waits up to `timeoutMs` (kInfiniteWait: no limit): kWaitTimedOut on time-out, kWaitEnded
    // when the handle was signalled and also at once when there is no handle.
    int32_t WaitOnHandle(uint32_t timeoutMs) const;

protected:
    ~TSingleHandleWaiter() = default;

private:
    TWaitHandle mHandle;
};

// An unnamed, process-local event; any thread may set, reset or wait on it.
class TOrvelEvent : public TSingleHandleWaiter {
public:
    TOrvelEvent(bool manualReset, bool initiallySignalled);
    TOrvelEvent(const TOrvelEvent&) = delete;
    TOrvelEvent& operator=(const TOrvelEvent&) = delete;

    // Signals the event; false only when it has no handle.
    bool Set();
    // Clears the event.
    void Reset();
    // True only when the event was signalled within `timeoutMs` of SDK time (kInfiniteWait: no
    // limit; 0: polls). A successful wait clears an auto-reset event.
    bool Wait(uint32_t timeoutMs);
    // The same until the real `deadline`, whatever the clock's scale.
    bool WaitUntilRealTime(SdkClock::RealClock::time_point deadline);
};

}  // namespace OrvelUtility
