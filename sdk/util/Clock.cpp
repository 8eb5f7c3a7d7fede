// The scaled SDK clock and the sleep and microsecond-clock functions built on it.
#include "util/Clock.h"
#include "util/UntilProcessEnd.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace OrvelUtility {
namespace {

double ScaleFromEnvironment() {
    const char* text = std::getenv("ORVEL_TIME_SCALE");
    if (text == nullptr || *text == '\0') {
        return 1.0;
    }
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(scale) || scale <= 0.0) {
        return 1.0;
    }
    return scale;
}

}  // namespace

// The mapping from real time to SDK time: sdk = anchorSdk + (real - anchorReal) * scale, but not
// beyond the lowest limit held and never below the anchor. Re-anchored at every change of scale
// or limits, so SDK time never jumps or runs backwards and time held back is not made up. Each
// change is numbered, and wakes the sleepers and the waiters registered while the clock was held.
class SdkClock::TimeBase {
public:
    TimeBase() : mAnchorReal(RealClock::now()), mScale(ScaleFromEnvironment()) {}

    double Scale() {
        std::lock_guard lock(mMutex);
        return mScale;
    }

    void SetScale(double scale) {
        {
            std::lock_guard lock(mMutex);
            ReanchorLocked();
            mScale = scale;
            MappingChangedLocked();
        }
        mMappingChanged.notify_all();
    }

    void SetLimit(const SdkClockLimit* owner, std::optional<uint64_t> limit) {
        {
            std::lock_guard lock(mMutex);
            ReanchorLocked();
            if (limit) {
                mLimits[owner] = *limit;
            } else {
                mLimits.erase(owner);
            }
            MappingChangedLocked();
        }
        mMappingChanged.notify_all();
    }

    uint64_t NowMicroseconds() {
        std::lock_guard lock(mMutex);
        return SdkMicrosecondsAt(RealClock::now());
    }

    TimeWait NextWait(uint64_t sdkMicroseconds, HeldClockWake* wake) {
        std::lock_guard lock(mMutex);
        TimeWait wait;
        wait.mapping = mMapping;
        const uint64_t now = SdkMicrosecondsAt(RealClock::now());
        if (now >= sdkMicroseconds) {
            wait.reached = true;
        } else if (const auto limit = LowestLimitLocked(); limit && now >= *limit) {
            wait.held = true;
        } else {
            wait.realTime = ScaledWaitLocked(sdkMicroseconds - now);
        }
        if (wake != nullptr) {
            Register(*wake, wait.held);
        }
        return wait;
    }

    // Returns after `wait.realTime`, or while `wait.held` not before, once the mapping has
    // changed since `wait` was given.
    void AwaitChange(const TimeWait& wait) {
        std::unique_lock lock(mMutex);
        const auto changed = [&] { return mMapping != wait.mapping; };
        if (wait.held) {
            mMappingChanged.wait(lock, changed);
        } else {
            mMappingChanged.wait_for(lock, wait.realTime, changed);
        }
    }

    void Withdraw(HeldClockWake& wake) {
        std::lock_guard lock(mMutex);
        Register(wake, false);
    }

private:
    void MappingChangedLocked() {
        ++mMapping;
        for (const HeldClockWake* wake : mWakes) {
            wake->Notify();
        }
    }

    void Register(HeldClockWake& wake, bool registered) {
        if (wake.mRegistered == registered) {
            return;
        }
        if (registered) {
            mWakes.push_back(&wake);
        } else {
            mWakes.erase(std::find(mWakes.begin(), mWakes.end(), &wake));
        }
        wake.mRegistered = registered;
    }

    // The real time `sdkMicroseconds` of SDK time take at the scale, the clock running free.
    RealClock::duration ScaledWaitLocked(uint64_t sdkMicroseconds) const {
        return std::chrono::duration_cast<RealClock::duration>(
            std::chrono::duration<double, std::micro>(static_cast<double>(sdkMicroseconds) /
                                                      mScale));
    }

    void ReanchorLocked() {
        const auto now = RealClock::now();
        mAnchorSdkMicroseconds = SdkMicrosecondsAt(now);
        mAnchorReal = now;
    }

    std::optional<uint64_t> LowestLimitLocked() const {
        if (mLimits.empty()) {
            return std::nullopt;
        }
        return std::min_element(mLimits.begin(), mLimits.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })
            ->second;
    }

    uint64_t SdkMicrosecondsAt(RealClock::time_point real) const {
        const double realMicroseconds =
            std::chrono::duration<double, std::micro>(real - mAnchorReal).count();
        const uint64_t unheld =
            mAnchorSdkMicroseconds + static_cast<uint64_t>(realMicroseconds * mScale);
        const auto limit = LowestLimitLocked();
        if (!limit || unheld <= *limit) {
            return unheld;
        }
        return std::max(*limit, mAnchorSdkMicroseconds);
    }

    std::mutex mMutex;
    std::condition_variable mMappingChanged;  // a new scale or limit, for the sleepers
    RealClock::time_point mAnchorReal;
    uint64_t mAnchorSdkMicroseconds = 0;
    double mScale;
    std::map<const SdkClockLimit*, uint64_t> mLimits;
    uint64_t mMapping = 0;                     // the number of the last change of scale or limits
    std::vector<const HeldClockWake*> mWakes;  // waiters on a held clock, woken at a change
};

SdkClock::TimeBase& SdkClock::Base() {
    static TUntilProcessEnd<TimeBase> base;
    return base.Get();
}

uint64_t SdkClock::Microseconds() {
    return Base().NowMicroseconds();
}

double SdkClock::TimeScale() {
    return Base().Scale();
}

void SdkClock::SetTimeScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) {
        return;
    }
    Base().SetScale(scale);
}

void SdkClock::Sleep(uint32_t milliseconds) {
    AwaitTime(
        Microseconds() + uint64_t{milliseconds} * 1000, [] { return false; }, nullptr,
        [](const TimeWait& wait) { Base().AwaitChange(wait); });
}

SdkClock::TimeWait SdkClock::NextWait(uint64_t sdkMicroseconds, HeldClockWake* wake) {
    return Base().NextWait(sdkMicroseconds, wake);
}

SdkClock::HeldClockWake::~HeldClockWake() {
    if (mRegistered) {
        Base().Withdraw(*this);
    }
}

SdkClockLimit::~SdkClockLimit() {
    Release();
}

void SdkClockLimit::HoldAt(uint64_t sdkMicroseconds) {
    SdkClock::Base().SetLimit(this, sdkMicroseconds);
}

void SdkClockLimit::Release() {
    SdkClock::Base().SetLimit(this, std::nullopt);
}

SdkClock::RealClock::time_point SdkClock::RealTimeDeadline(uint32_t timeoutMs) {
    if (timeoutMs == kInfiniteWait) {
        return RealClock::time_point::max();
    }
    return RealClock::now() + std::chrono::milliseconds(timeoutMs);
}

void SdkClock::SleepRealTime(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace OrvelUtility

using OrvelUtility::SdkClock;

void SleepMilliseconds(uint32_t milliseconds) {
    SdkClock::Sleep(milliseconds);
}

bool SleepAtLeast(uint32_t milliseconds) {
    TPerformanceTime start;
    TPerformanceTime now;
    GetPerformanceTime(start);
    GetPerformanceTime(now);
    while (now.ToMilliseconds() - start.ToMilliseconds() < milliseconds) {
        SleepMilliseconds(1);
        GetPerformanceTime(now);
    }
    return true;
}

int GetPerformanceTime(TPerformanceTime& time) {
    time.mMicroseconds = SdkClock::Microseconds();
    return 0;
}

uint64_t GetPerformanceTimeDifference(const TPerformanceTime& later,
                                      const TPerformanceTime& earlier) {
    return later.mMicroseconds - earlier.mMicroseconds;
}
