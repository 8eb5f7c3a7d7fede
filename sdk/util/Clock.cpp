// The scaled SDK clock and the sleep and microsecond-clock functions built on it.
#include "util/Clock.h"

#include <cmath>
#include <cstdlib>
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

// The mapping from real time to SDK time: sdk = anchorSdk + (real - anchorReal) * scale.
// Re-anchored on every change of scale so SDK time never jumps or runs backwards.
class ScaledTimeBase {
public:
    ScaledTimeBase() : mAnchorReal(SdkClock::RealClock::now()), mScale(ScaleFromEnvironment()) {}

    double Scale() {
        std::lock_guard lock(mMutex);
        return mScale;
    }

    void SetScale(double scale) {
        std::lock_guard lock(mMutex);
        const auto now = SdkClock::RealClock::now();
        mAnchorSdkMicroseconds = SdkMicrosecondsAt(now);
        mAnchorReal = now;
        mScale = scale;
    }

    uint64_t NowMicroseconds() {
        std::lock_guard lock(mMutex);
        return SdkMicrosecondsAt(SdkClock::RealClock::now());
    }

private:
    uint64_t SdkMicrosecondsAt(SdkClock::RealClock::time_point real) const {
        const double realMicroseconds =
            std::chrono::duration<double, std::micro>(real - mAnchorReal).count();
        return mAnchorSdkMicroseconds + static_cast<uint64_t>(realMicroseconds * mScale);
    }

    std::mutex mMutex;
    SdkClock::RealClock::time_point mAnchorReal;
    uint64_t mAnchorSdkMicroseconds = 0;
    double mScale;
};

ScaledTimeBase& TimeBase() {
    static ScaledTimeBase base;
    return base;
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

SdkClock::RealClock::duration SdkClock::RealDuration(std::chrono::microseconds sdkTime) {
    const double realMicroseconds = static_cast<double>(sdkTime.count()) / TimeScale();
    return std::chrono::duration_cast<RealClock::duration>(
        std::chrono::duration<double, std::micro>(realMicroseconds));
}

SdkClock::RealClock::duration SdkClock::RealDurationOfMilliseconds(uint32_t milliseconds) {
    return RealDuration(std::chrono::milliseconds(milliseconds));
}

void SdkClock::Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(RealDurationOfMilliseconds(milliseconds));
}

SdkClock::RealClock::time_point SdkClock::RealDeadline(uint32_t timeoutMs) {
    return RealClock::now() + RealDurationOfMilliseconds(timeoutMs);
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
