// Waitable signals on a mutex and condition variable, timed by the SDK clock.
#include "util/Event.h"

#include "util/Clock.h"

namespace OrvelUtility {

TWaitableSignal::TWaitableSignal(bool manualReset, bool initiallySignalled)
    : mManualReset(manualReset), mSignalled(initiallySignalled) {}

void TWaitableSignal::Set() {
    // Notified under the lock: a woken waiter may destroy the object holding the last handle.
    std::lock_guard lock(mMutex);
    mSignalled = true;
    mChanged->notify_all();
}

void TWaitableSignal::Reset() {
    std::lock_guard lock(mMutex);
    mSignalled = false;
}

bool TWaitableSignal::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mMutex);
    return SdkClock::WaitFor(*mChanged, lock, timeoutMs, [this] { return mSignalled; }) &&
           TakeSignalLocked();
}

bool TWaitableSignal::WaitUntilRealTime(SdkClock::RealClock::time_point deadline) {
    std::unique_lock lock(mMutex);
    return SdkClock::WaitUntilRealTime(*mChanged, lock, deadline, [this] { return mSignalled; }) &&
           TakeSignalLocked();
}

// An auto-reset signal is taken by the wait that saw it; a manual-reset one stays set.
bool TWaitableSignal::TakeSignalLocked() {
    if (!mManualReset) {
        mSignalled = false;
    }
    return true;
}

int32_t TSingleHandleWaiter::WaitOnHandle(uint32_t timeoutMs) const {
    if (!mHandle) {
        return kWaitEnded;
    }
    return mHandle->Wait(timeoutMs) ? kWaitEnded : kWaitTimedOut;
}

TOrvelEvent::TOrvelEvent(bool manualReset, bool initiallySignalled)
    : TSingleHandleWaiter(std::make_shared<TWaitableSignal>(manualReset, initiallySignalled)) {}

bool TOrvelEvent::Set() {
    if (!GetHandle()) {
        return false;
    }
    GetHandle()->Set();
    return true;
}

void TOrvelEvent::Reset() {
    if (GetHandle()) {
        GetHandle()->Reset();
    }
}

bool TOrvelEvent::Wait(uint32_t timeoutMs) {
    if (!GetHandle()) {
        return false;
    }
    return GetHandle()->Wait(timeoutMs);
}

bool TOrvelEvent::WaitUntilRealTime(SdkClock::RealClock::time_point deadline) {
    if (!GetHandle()) {
        return false;
    }
    return GetHandle()->WaitUntilRealTime(deadline);
}

}  // namespace OrvelUtility
