// TRunState: the calibration engine's run state, written under the engine lock so a stop request
// cannot be lost between a step's start and its test, and read without it from any thread.
#pragma once

#include "util/CriticalSection.h"

#include <atomic>
#include <cstdint>

class TRunState {
public:
    static constexpr int32_t kFailed = 0;
    static constexpr int32_t kCreated = 1;
    static constexpr int32_t kIdle = 2;
    static constexpr int32_t kRunning = 3;
    static constexpr int32_t kStopping = 5;

    // Stores `state` under the lock; returns 0.
    int SetState(int32_t state);
    int32_t GetState() const { return mState.load(); }

    // Idle becomes running; any other state is kept. Under the lock.
    void BeginStep();
    // Running becomes stop-requested; any other state is kept. Under the lock; returns 0.
    int Stop();

    bool IsRunning() const { return GetState() == kRunning; }
    bool IsStopping() const { return GetState() == kStopping; }

private:
    OrvelUtility::TOrvelCriticalSection mLock;
    std::atomic<int32_t> mState{kCreated};
};
