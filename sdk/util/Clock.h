// The SDK's one source of time. Every sleep, time-out and clock reading of the SDK and of the
// simulated camera goes through here, so a time scale (ORVEL_TIME_SCALE) can run hours of camera
// time in seconds with every thread agreeing on what time it is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace OrvelUtility {

// Time-out value that waits without limit.
inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

class SdkClock {
public:
    using RealClock = std::chrono::steady_clock;

    // Microseconds of SDK time since the clock's origin: real time multiplied by the scale, held
    // back where an SdkClockLimit holds. Monotonic, also across changes of the scale.
    static uint64_t Microseconds();

    // SDK-time units per real-time unit (default 1, or ORVEL_TIME_SCALE at first use).
    static double TimeScale();

    // Changes the scale from now on; values that are not finite and positive are ignored.
    static void SetTimeScale(double scale);

    // How long to wait in real time, at most, before the clock may show `sdkMicroseconds`: the
    // scaled remainder, or a short poll while a limit holds the clock (its end is not known).
    static RealClock::duration RealWaitUntil(uint64_t sdkMicroseconds);

    // Suspends the calling thread for that many milliseconds of SDK time.
    static void Sleep(uint32_t milliseconds);

    // Waits on `condition` (std::condition_variable or _any) until `ready()` holds or
    // `timeoutMs` of SDK time have passed (kInfiniteWait: no limit). Returns the final value
    // of `ready()`.
    template <class Condition, class Lock, class Predicate>
    static bool WaitFor(Condition& condition, Lock& lock, uint32_t timeoutMs, Predicate ready) {
        if (timeoutMs == kInfiniteWait) {
            condition.wait(lock, ready);
            return true;
        }
        const uint64_t deadline = Microseconds() + uint64_t{timeoutMs} * 1000;
        while (!ready()) {
            if (Microseconds() >= deadline) {
                return false;
            }
            condition.wait_for(lock, RealWaitUntil(deadline));
        }
        return true;
    }

    // Waits agreed with other processes run on real time whatever the scale: each process has a
    // scale of its own, and a 30 s wait for another's start-up must not end after 30 ms.
    // The real point in time `timeoutMs` of real time from now (kInfiniteWait: the latest one).
    static RealClock::time_point RealTimeDeadline(uint32_t timeoutMs);
    // Suspends the calling thread for that many milliseconds of real time.
    static void SleepRealTime(uint32_t milliseconds);
    // Waits on `condition` until `ready()` holds or the real `deadline` has passed; returns the
    // final value of `ready()`.
    template <class Condition, class Lock, class Predicate>
    static bool WaitUntilRealTime(Condition& condition, Lock& lock, RealClock::time_point deadline,
                                  Predicate ready) {
        if (deadline == RealClock::time_point::max()) {
            condition.wait(lock, ready);
            return true;
        }
        return condition.wait_until(lock, deadline, ready);
    }
};

// A limit the simulated hardware puts on the SDK clock while it owes work: the clock does not
// pass the limit until it is moved or released, so a machine too busy to do that work in time
// slows the camera's clock (time dilation) instead of letting the host's time-outs run out. The
// time held back is never made up, and a limit behind the clock stops it where it is. Each
// limit is registered with the clock for its lifetime; the lowest one holds.
class SdkClockLimit {
public:
    SdkClockLimit() = default;
    ~SdkClockLimit();
    SdkClockLimit(const SdkClockLimit&) = delete;
    SdkClockLimit& operator=(const SdkClockLimit&) = delete;

    void HoldAt(uint64_t sdkMicroseconds);
    void Release();
};

}  // namespace OrvelUtility

// A time of the microsecond clock; only differences of two readings are meaningful.
struct TPerformanceTime {
    uint64_t mMicroseconds = 0;

    uint64_t ToMilliseconds() const { return mMicroseconds / 1000; }
};

// Suspends the calling thread for `milliseconds` of SDK time.
void SleepMilliseconds(uint32_t milliseconds);

// Returns once the clock shows that `milliseconds` have passed, comparing whole milliseconds
// (so it may end up to 1 ms early). Always true.
bool SleepAtLeast(uint32_t milliseconds);

// Writes the current time in microseconds; always returns 0.
int GetPerformanceTime(TPerformanceTime& time);

// later - earlier in microseconds, modulo 2^64.
uint64_t GetPerformanceTimeDifference(const TPerformanceTime& later,
                                      const TPerformanceTime& earlier);
