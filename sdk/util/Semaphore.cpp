// The named binary semaphore on a lock file: in-process callers of one object queue for their turn,
// then the turn's owner takes the machine-wide lock.
#include "util/Semaphore.h"

#include <string>

#include "platform/IpcName.h"
#include "util/Clock.h"

namespace OrvelUtility {
namespace {

// The name as a "%s" format would produce it: up to the first NUL.
std::string_view FormattedName(std::string_view name) {
    return name.substr(0, name.find('\0'));
}

// Milliseconds left of `timeoutMs` counted from `startMicroseconds` of the SDK clock.
uint32_t RemainingMilliseconds(uint64_t startMicroseconds, uint32_t timeoutMs) {
    if (timeoutMs == kInfiniteWait) {
        return kInfiniteWait;
    }
    const uint64_t elapsedMs = (SdkClock::Microseconds() - startMicroseconds) / 1000;
    return elapsedMs >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - elapsedMs);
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
    const uint64_t start = SdkClock::Microseconds();
    {
        std::unique_lock lock(mMutex);
        if (!SdkClock::WaitFor(mTurnFreed, lock, timeoutMs, [this] { return !mTurnTaken; })) {
            return false;
        }
        mTurnTaken = true;
    }
    const bool taken = TakeLockFile(RemainingMilliseconds(start, timeoutMs));
    std::lock_guard lock(mMutex);
    mHeld = taken;
    if (!taken) {
        mTurnTaken = false;
        mTurnFreed.notify_one();
    }
    return taken;
}

bool TOrvelSemaphore::TakeLockFile(uint32_t timeoutMs) {
    if (timeoutMs == kInfiniteWait) {
        return mLockFile.LockExclusive();
    }
    const uint64_t start = SdkClock::Microseconds();
    while (!mLockFile.TryLockExclusive()) {
        if (RemainingMilliseconds(start, timeoutMs) == 0) {
            return false;
        }
        SdkClock::Sleep(1);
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
