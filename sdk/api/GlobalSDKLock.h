// The global SDK lock: the re-entrant lock every API function takes, which also knows its owner
// and counts the admitted API calls that wait for it, so that the process end can tell which calls
// of other threads never go on while the exiting thread holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "util/CriticalSection.h"

class TGlobalSDKLock final : public OrvelUtility::TOrvelCriticalSection {
public:
    void Enter() override;
    void Leave() override;

    bool IsOwnedByThisThread() const { return mOwner.load() == std::this_thread::get_id(); }
    // The threads inside an admitted API call (InAdmittedCall) that wait in Enter now.
    int32_t CountedWaiters() const { return mCountedWaiters.load(); }

private:
    std::atomic<std::thread::id> mOwner{};
    int32_t mDepth = 0;  // the owner's entries
    std::atomic<int32_t> mCountedWaiters{0};
};
