// The SDK's process-local re-entrant lock and the scoped lockers of its re-entrant locks.
#include "util/CriticalSection.h"

namespace OrvelUtility {
namespace {

thread_local bool tWaitsCounted = false;

// Counts the thread as a waiter while it exists.
class TCountedWait {
public:
    explicit TCountedWait(std::atomic<int32_t>& waiters) : mWaiters(waiters) {
        mWaiters.fetch_add(1);
    }
    ~TCountedWait() { mWaiters.fetch_sub(1); }
    TCountedWait(const TCountedWait&) = delete;
    TCountedWait& operator=(const TCountedWait&) = delete;

private:
    std::atomic<int32_t>& mWaiters;
};

}  // namespace

void CountSectionWaitsOfThisThread(bool counted) {
    tWaitsCounted = counted;
}

void TOrvelCriticalSection::Enter() {
    if (!tWaitsCounted) {
        mMutex.lock();
    } else if (!mMutex.try_lock()) {
        const TCountedWait wait(mCountedWaiters);
        mMutex.lock();
    }
    if (mDepth++ == 0) {
        mOwner.store(std::this_thread::get_id());
    }
}

void TOrvelCriticalSection::Leave() {
    if (--mDepth == 0) {
        mOwner.store(std::thread::id{});
    }
    mMutex.unlock();
}

TAutoOrvelCriticalSection::TAutoOrvelCriticalSection(TOrvelCriticalSection* section)
    : mSection(section) {
    if (mSection != nullptr) {
        mSection->Enter();
    }
}

TAutoOrvelCriticalSection::~TAutoOrvelCriticalSection() {
    if (mSection != nullptr) {
        mSection->Leave();
    }
}

}  // namespace OrvelUtility

TAutoCriticalSectionLock::TAutoCriticalSectionLock(TCriticalSectionLock* lock) : mLock(lock) {
    if (mLock != nullptr) {
        mLock->Enter();
    }
}

TAutoCriticalSectionLock::~TAutoCriticalSectionLock() {
    if (mLock != nullptr) {
        mLock->Leave();
    }
}
