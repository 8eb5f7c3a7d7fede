// The global SDK lock's owner and its count of waiting API calls.
#include "api/GlobalSDKLock.h"

#include "api/SlotCallGate.h"

namespace {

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

void TGlobalSDKLock::Enter() {
    // Only a wait is counted, and only a call's: a thread outside any call (a device or monitor
    // thread) is no call the process end waits for.
    if (!TryEnter()) {
        if (InAdmittedCall()) {
            const TCountedWait wait(mCountedWaiters);
            TOrvelCriticalSection::Enter();
        } else {
            TOrvelCriticalSection::Enter();
        }
    }
    if (mDepth++ == 0) {
        mOwner.store(std::this_thread::get_id());
    }
}

void TGlobalSDKLock::Leave() {
    if (--mDepth == 0) {
        mOwner.store(std::thread::id{});
    }
    TOrvelCriticalSection::Leave();
}
