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

// The mapping from real time to SDK time: sdk = anchorSdk + (real - anchorReal) * scale, but not
// beyond the lowest limit held and never below the anchor. Re-anchored at every change of scale
// or limits, so SDK time never jumps or runs backwards and time held back is not made up.
class ScaledTimeBase {
public:
    ScaledTimeBase() : mAnchorReal(SdkClock::RealClock::now()), mScale(ScaleFromEnvironment()) {}

    double Scale() {
        std::lock_guard lock(mMutex);
        return mScale;
    }

    void SetScale(double scale) {
        {
            std::lock_guard lock(mMutex);
            ReanchorLocked();
            mScale = scale;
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
        }
        mMappingChanged.notify_all();
    }

    // Returns once the clock shows `sdkMicroseconds`. While a limit holds the clock short of it,
    // waits for the limit to move rather than polling: a sleeper wakes as soon as the clock runs
    // on, not up to a poll later (a poll of 1 ms is seconds of camera time at a fast scale).
    void SleepUntil(uint64_t sdkMicroseconds) {
        std::unique_lock lock(mMutex);
        for (;;) {
            const uint64_t now = SdkMicrosecondsAt(SdkClock::RealClock::now());
            if (now >= sdkMicroseconds) {
                return;
            }
            if (const auto limit = LowestLimitLocked(); limit && now >= *limit) {
                mMappingChanged.wait(lock);
            } else {
                mMappingChanged.wait_for(lock, ScaledWaitLocked(sdkMicroseconds - now));
            }
        }
    }

    uint64_t NowMicroseconds() {
        std::lock_guard lock(mMutex);
        return SdkMicrosecondsAt(SdkClock::RealClock::now());
    }

    SdkClock::RealClock::duration RealWaitUntil(uint64_t sdkMicroseconds) {
        // A wait for a held clock polls at this pace for the limit to move.
        constexpr auto kHeldPoll = std::chrono::milliseconds(1);
        std::lock_guard lock(mMutex);
        const uint64_t now = SdkMicrosecondsAt(SdkClock::RealClock::now());
        if (now >= sdkMicroseconds) {
            return SdkClock::RealClock::duration::zero();
        }
        if (const auto limit = LowestLimitLocked(); limit && now >= *limit) {
            return kHeldPoll;
        }
        return ScaledWaitLocked(sdkMicroseconds - now);
    }

private:
    // The real time `sdkMicroseconds` of SDK time take at the scale, the clock running free.
    SdkClock::RealClock::duration ScaledWaitLocked(uint64_t sdkMicroseconds) const {
        return std::chrono::duration_cast<SdkClock::RealClock::duration>(
            std::chrono::duration<double, std::micro>(static_cast<double>(sdkMicroseconds) /
                                                      mScale));
    }

    void ReanchorLocked() {
        const auto now = SdkClock::RealClock::now();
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

    uint64_t SdkMicrosecondsAt(SdkClock::RealClock::time_point real) const {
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
    std::condition_variable mMappingChanged;  // a new scale or limit
    SdkClock::RealClock::time_point mAnchorReal;
    uint64_t mAnchorSdkMicroseconds = 0;
    double mScale;
    std::map<const SdkClockLimit*, uint64_t> mLimits;
};

ScaledTimeBase& TimeBase() {
    static OrvelUtility::TUntilProcessEnd<ScaledTimeBase> base;
    return base.Get();
}

}  // namespace

uint64_t SdkClock::Microseconds() {
    return TimeBase().NowMicroseconds();
}

double SdkClock::TimeScale() {
    return TimeBase().Scale();
}

void SdkClock::SetTimeScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) {
        return;
    }
    TimeBase().SetScale(scale);
}

SdkClock::RealClock::duration SdkClock::RealWaitUntil(uint64_t sdkMicroseconds) {
    return TimeBase().RealWaitUntil(sdkMicroseconds);
}

void SdkClock::Sleep(uint32_t milliseconds) {
    TimeBase().SleepUntil(Microseconds() + uint64_t{milliseconds} * 1000);
}

SdkClockLimit::~SdkClockLimit() {
    Release();
}

void SdkClockLimit::HoldAt(uint64_t sdkMicroseconds) {
    TimeBase().SetLimit(this, sdkMicroseconds);
}

void SdkClockLimit::Release() {
    TimeBase().SetLimit(this, std::nullopt);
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
