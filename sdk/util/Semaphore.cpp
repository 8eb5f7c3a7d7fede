// The named binary semaphore on a lock file: in-process callers of one object queue for their turn,
// then the turn's owner takes the machine-wide lock.
#include "util/Semaphore.h"

#include <string>

#include "util/Clock.h"
#include "util/IpcName.h"

namespace OrvelUtility {
namespace {

// The name as a "%s" format would produce it: up to the first NUL.
std::string_view FormattedName(std::string_view name) {
    return name.substr(0, name.find('\0'));
}

}  // namespace

TOrvelSemaphore::TOrvelSemaphore(std::string_view name) {
    const std::string_view formatted = FormattedName(name);
    if (!OrvelPlatform::FitsSdkObjectName(formatted)) {
        return;
    }
    mLockFile = OrvelPlatform::TIpcObjectFile::OpenOrCreate(std::string(formatted) + ".sem");
}

bool TOrvelSemaphore::Wait(uint32_t timeoutMs) {
    if (!mLockFile.IsOpen()) {
        return false;
    }
    // The holder may be another process on a time scale of its own: the wait is on real time.
    const SdkClock::RealClock::time_point deadline = SdkClock::RealTimeDeadline(timeoutMs);
    {
        std::unique_lock lock(mMutex);
        if (!SdkClock::WaitUntilRealTime(mTurnFreed, lock, deadline,
                                         [this] { return !mTurnTaken; })) {
            return false;
        }
        mTurnTaken = true;
    }
    const bool taken = TakeLockFile(deadline);
    std::lock_guard lock(mMutex);
    mHeld = taken;
    if (!taken) {
        mTurnTaken = false;
        mTurnFreed.notify_one();
    }
    return taken;
}

bool TOrvelSemaphore::TakeLockFile(SdkClock::RealClock::time_point deadline) {
    if (deadline == SdkClock::RealClock::time_point::max()) {
        return mLockFile.LockExclusive();
    }
    while (!mLockFile.TryLockExclusive()) {
        if (SdkClock::RealClock::now() >= deadline) {
            return false;
        }
        SdkClock::SleepRealTime(1);
    }
    return true;
}

bool TOrvelSemaphore::Release() {
    std::lock_guard lock(mMutex);
    if (!mHeld || !mLockFile.Unlock()) {
        return false;
    }
    mHeld = false;
    mTurnTaken = false;
    mTurnFreed.notify_one();
    return true;
}

}  // namespace OrvelUtility
