// The named binary semaphore on a lock file: in-process callers of one object queue for their turn,
// then the turn's owner takes the machine-wide lock.
#include "util/Semaphore.h"

#include <string>
#include <utility>

#include "util/Clock.h"
#include "util/IpcName.h"

namespace OrvelUtility {
namespace {

// The lock file's bytes: the semaphore itself (held exclusively by its holder), and the presence
// byte every open object holds a shared lock of, so the last one to close can tell.
constexpr OrvelPlatform::TIpcLockRange kSemaphoreByte{0, 1};
constexpr OrvelPlatform::TIpcLockRange kPresenceByte{1, 1};
// The name is re-created under a new opener only when a last user removes it at that very moment;
// a few rounds settle that.
constexpr int kMaxOpenRounds = 100;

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
    OpenLockFile(std::string(formatted) + ".sem");
}

void TOrvelSemaphore::OpenLockFile(std::string_view objectName) {
    for (int round = 0; round < kMaxOpenRounds; ++round) {
        OrvelPlatform::TIpcObjectFile file =
            OrvelPlatform::TIpcObjectFile::OpenOrCreate(objectName);
        // Blocks while a last user is removing the name.
        if (!file.IsOpen() || !file.LockShared(kPresenceByte)) {
            return;
        }
        if (file.IsStillNamed()) {
            mLockFile = std::move(file);
            return;
        }
    }
}

TOrvelSemaphore::~TOrvelSemaphore() {
    mLockFile.UnlinkIfLastUser(kPresenceByte);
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
        return mLockFile.LockExclusive(kSemaphoreByte);
    }
    while (!mLockFile.TryLockExclusive(kSemaphoreByte)) {
        if (SdkClock::RealClock::now() >= deadline) {
            return false;
        }
        SdkClock::SleepRealTime(1);
    }
    return true;
}

bool TOrvelSemaphore::Release() {
    std::lock_guard lock(mMutex);
    if (!mHeld || !mLockFile.Unlock(kSemaphoreByte)) {
        return false;
    }
    mHeld = false;
    mTurnTaken = false;
    mTurnFreed.notify_one();
    return true;
}

}  // namespace OrvelUtility
