// The waiting thread of a scheduled replug.
#include "sim/usb/ScheduledReplug.h"

#include <utility>

#include "sim/system/SimulatorThread.h"
#include "util/Clock.h"

namespace OrvelSim {

// Runs a callback at a due time on a thread started by the first Schedule. Schedule puts the
// single pending replug under mMutex and wakes Run, which waits for its time and calls back
// unlocked. Stop is final: it drops what is pending and joins, and later schedules are ignored.
ScheduledReplug::ScheduledReplug(std::function<void(bool powerLost)> replug)
    : mReplug(std::move(replug)) {}

ScheduledReplug::~ScheduledReplug() {
    Stop();
}

void ScheduledReplug::Schedule(uint64_t dueMicroseconds, bool powerLost) {
    {
        std::lock_guard lock(mMutex);
        if (mStopping) {
            return;
        }
        mPending = Replug{dueMicroseconds, powerLost};
        if (!mThread.joinable()) {
            mThread = StartSimulatorThread([this] { Run(); });
        }
    }
    mChanged.notify_all();
}

void ScheduledReplug::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        mPending.reset();
        // Moved out under the lock and joined after it, since Run needs the mutex to finish. A
        // second Stop, such as the destructor's, finds nothing to join.
        thread = std::move(mThread);
    }
    mChanged.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

// A replug scheduled anew while one waits moves the wait to the new time.
void ScheduledReplug::Run() {
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        if (!mPending) {
            OrvelUtility::SdkClock::WaitFor(mChanged, lock, OrvelUtility::kInfiniteWait,
                                            [this] { return mStopping || mPending.has_value(); });
            continue;
        }
        const Replug wanted = *mPending;
        const bool changed = OrvelUtility::SdkClock::WaitUntil(
            mChanged, lock, wanted.dueMicroseconds, [this, &wanted] {
                // Compared with the copy taken before the wait: if 5000 is awaited and 3000 is
                // scheduled, the wait ends early and the loop starts over with 3000.
                return mStopping || !mPending ||
                       mPending->dueMicroseconds != wanted.dueMicroseconds ||
                       mPending->powerLost != wanted.powerLost;
            });
        if (changed) {
            continue;
        }
        // Cleared before the callback, so a replug scheduled while it runs is kept for the next
        // round.
        mPending.reset();
        lock.unlock();
        mReplug(wanted.powerLost);
        lock.lock();
    }
}

}  // namespace OrvelSim
