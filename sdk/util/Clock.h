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
        return WaitUntil(condition, lock, Microseconds() + uint64_t{timeoutMs} * 1000, ready);
    }

    // As WaitFor, until the clock shows `sdkMicroseconds`.
    template <class Condition, class Lock, class Predicate>
    static bool WaitUntil(Condition& condition, Lock& lock, uint64_t sdkMicroseconds,
                          Predicate ready) {
        HeldClockWake wake(condition);
        return AwaitTime(sdkMicroseconds, ready, &wake, [&](const TimeWait& wait) {
            condition.wait_for(lock, wait.held ? kHeldRecheck : wait.realTime);
        });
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

private:
    // A waiter on a condition of its caller's, woken through it when the clock's limits or scale
    // change while a limit holds the clock short of the waiter's time. Registered with the clock
    // only while the clock is held for it.
    class HeldClockWake {
    public:
        template <class Condition>
        explicit HeldClockWake(Condition& condition)
            : mCondition(&condition),
              mNotify([](void* waited) { static_cast<Condition*>(waited)->notify_all(); }) {}
        ~HeldClockWake();
        HeldClockWake(const HeldClockWake&) = delete;
        HeldClockWake& operator=(const HeldClockWake&) = delete;

        void Notify() const { mNotify(mCondition); }

        bool mRegistered = false;  // written under the clock's lock, by the waiting thread only

    private:
        void* mCondition;
        void (*mNotify)(void*);
    };

    // What a wait for SDK time does next: end (the time has come), or block for `realTime`, the
    // scaled remainder, or while `held` until the clock's limits or scale change (the change
    // that `mapping` numbers has not happened yet).
    struct TimeWait {
        bool reached = false;
        bool held = false;
        RealClock::duration realTime{};
        uint64_t mapping = 0;
    };

    // The one loop of the waits for SDK time: until `ready()` holds or the clock shows
    // `sdkMicroseconds`, `block(wait)` waits for the scaled remainder, and while a limit holds
    // the clock short of the time, for the limit to move rather than polling (a poll of 1 ms is
    // seconds of camera time at a fast scale). A sleeper waits for the move on the clock itself;
    // a waiter on its caller's condition registers `wake` to be woken through it, and looks again
    // after kHeldRecheck all the same: a move between its look at the clock and its wait would
    // go unseen, and only the caller's lock, which the clock may not take, could rule that out.
    template <class Predicate, class Block>
    static bool AwaitTime(uint64_t sdkMicroseconds, Predicate ready, HeldClockWake* wake,
                          Block block) {
        for (;;) {
            if (ready()) {
                return true;
            }
            const TimeWait wait = NextWait(sdkMicroseconds, wake);
            if (wait.reached) {
                return false;
            }
            block(wait);
        }
    }
    // The clock's answer for a wait until `sdkMicroseconds`; registers `wake` (if any) while the
    // clock is held for it and withdraws it otherwise.
    static TimeWait NextWait(uint64_t sdkMicroseconds, HeldClockWake* wake);

    static constexpr std::chrono::milliseconds kHeldRecheck{10};

    // The mapping from real time to SDK time, its limits and the waiters it wakes.
    class TimeBase;
    static TimeBase& Base();
    friend class SdkClockLimit;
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
