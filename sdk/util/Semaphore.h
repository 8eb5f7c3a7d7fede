// The named binary semaphore (initial and maximum count 1) that every process of the SDK shares
// by name, such as the initialisation semaphore.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "util/Clock.h"
#include "util/IpcObjectFile.h"

namespace OrvelUtility {

// Built on an exclusive lock of a named lock file rather than a POSIX named semaphore: the kernel
// drops the lock when its holder dies, so a crashed holder never locks the other processes out
// until reboot. As on Windows, where the object goes with its last handle, the last object of the
// name to close removes the file. Two objects of one name exclude each other also within one
// process.
class TOrvelSemaphore {
public:
    // Opens (or creates) the semaphore of that name; an existing one keeps its count. A name of
    // more than 255 characters (up to the first NUL) leaves the object without a handle.
    explicit TOrvelSemaphore(std::string_view name);
    TOrvelSemaphore(const TOrvelSemaphore&) = delete;
    TOrvelSemaphore& operator=(const TOrvelSemaphore&) = delete;

    // Takes the semaphore; true only when it was obtained within `timeoutMs` of real time, whatever
    // the SDK clock's scale (kInfiniteWait: no limit; 0: polls). False at once without a handle.
    bool Wait(uint32_t timeoutMs);

    // Gives the semaphore back when this object holds it (any thread may). False otherwise: the
    // count is then already at its maximum as far as this object can tell.
    bool Release();

    // Closing gives back a semaphore this object still holds; the last user of the name removes
    // the lock file.
    ~TOrvelSemaphore();

private:
    void OpenLockFile(std::string_view objectName);
    bool TakeLockFile(SdkClock::RealClock::time_point deadline);

    OrvelPlatform::TIpcObjectFile mLockFile;
    std::mutex mMutex;
    std::condition_variable mTurnFreed;
    bool mTurnTaken = false;  // a caller holds the semaphore through this object or is taking it
    bool mHeld = false;       // this object holds the semaphore
};

}  // namespace OrvelUtility
