// The real run clock: the SDK's clock (so the time scale holds) offset by the machine's uptime at
// the clock's origin.
#include "ui/RunClock.h"

#include <time.h>

namespace {

uint64_t UptimeMicroseconds() {
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

TSystemRunClock::TSystemRunClock() {
    // The uptime when the SDK clock stood at zero, in SDK time from then on.
    const uint64_t sdkNow = OrvelUtility::SdkClock::Microseconds();
    const uint64_t uptime = UptimeMicroseconds();
    mBootOffsetMicroseconds = uptime > sdkNow ? uptime - sdkNow : 0;
}

TPerformanceTime TSystemRunClock::Now() {
    TPerformanceTime time;
    GetPerformanceTime(time);
    time.mMicroseconds += mBootOffsetMicroseconds;
    return time;
}

QDateTime TSystemRunClock::LocalNow() {
    return QDateTime::currentDateTime();
}
