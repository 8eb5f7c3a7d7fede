#include "util/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/ScopedTimeScale.h"

using OrvelUtility::kInfiniteWait;
using OrvelUtility::SdkClock;

namespace {

std::chrono::steady_clock::duration RealTimeOf(auto&& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::steady_clock::now() - start;
}

}  // namespace

TEST(Clock, ScaledSleepPassesFullSdkTimeInAFractionOfRealTime) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    TPerformanceTime before;
    TPerformanceTime after;
    GetPerformanceTime(before);
    const auto real = RealTimeOf([] { SleepMilliseconds(2000); });
    GetPerformanceTime(after);

    EXPECT_GE(GetPerformanceTimeDifference(after, before), 2000u * 1000u);
    // 2 s of camera time at scale 1000 is 2 ms of real time; allow a loaded machine.
    EXPECT_LT(real, std::chrono::milliseconds(1500));
}

TEST(Clock, TimedWaitHonoursTheScale) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_lock lock(mutex);
    TPerformanceTime before;
    TPerformanceTime after;
    GetPerformanceTime(before);
    const bool ready = SdkClock::WaitFor(condition, lock, 5000, [] { return false; });
    GetPerformanceTime(after);

    EXPECT_FALSE(ready);
    EXPECT_GE(GetPerformanceTimeDifference(after, before), 5000u * 1000u);
}

TEST(Clock, InfiniteWaitReturnsWhenThePredicateHolds) {
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_lock lock(mutex);
    EXPECT_TRUE(SdkClock::WaitFor(condition, lock, kInfiniteWait, [] { return true; }));
}

TEST(Clock, StaysMonotonicAcrossScaleChanges) {
    TPerformanceTime first;
    GetPerformanceTime(first);
    {
        OrvelTest::ScopedTimeScale fast(1e6);
        SleepMilliseconds(10);
    }
    TPerformanceTime second;
    GetPerformanceTime(second);
    { OrvelTest::ScopedTimeScale slow(0.5); }
    TPerformanceTime third;
    GetPerformanceTime(third);
    EXPECT_GE(second.mMicroseconds, first.mMicroseconds + 10000u);
    EXPECT_GE(third.mMicroseconds, second.mMicroseconds);
}

TEST(Clock, RejectsScalesThatAreNotPositive) {
    OrvelTest::ScopedTimeScale scale(4.0);
    SdkClock::SetTimeScale(0.0);
    SdkClock::SetTimeScale(-3.0);
    EXPECT_DOUBLE_EQ(SdkClock::TimeScale(), 4.0);
}

TEST(Clock, DifferenceOfEarlierMinusLaterWraps) {
    TPerformanceTime earlier{100};
    TPerformanceTime later{150};
    EXPECT_EQ(GetPerformanceTimeDifference(later, earlier), 50u);
    EXPECT_EQ(GetPerformanceTimeDifference(earlier, later), UINT64_MAX - 49u);
}

TEST(Clock, MillisecondsTruncate) {
    EXPECT_EQ(TPerformanceTime{1999}.ToMilliseconds(), 1u);
}

TEST(Clock, SleepAtLeastZeroReturnsAtOnceAndLongerWaitsLastTheirSdkTime) {
    OrvelTest::ScopedTimeScale scale(100.0);
    EXPECT_TRUE(SleepAtLeast(0));
    TPerformanceTime before;
    TPerformanceTime after;
    GetPerformanceTime(before);
    EXPECT_TRUE(SleepAtLeast(300));
    GetPerformanceTime(after);
    // Whole-millisecond comparison may end up to 1 ms early.
    EXPECT_GE(GetPerformanceTimeDifference(after, before), 299u * 1000u);
}

// A limit stops the clock where it stands; once released the clock goes on from there at its
// scale, without making up the time it was held.
TEST(Clock, ALimitStopsTheClockAndTheTimeHeldIsNotMadeUp) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    OrvelUtility::SdkClockLimit limit;
    limit.HoldAt(SdkClock::Microseconds());
    const uint64_t held = SdkClock::Microseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 20 s of SDK time unheld
    EXPECT_EQ(SdkClock::Microseconds(), held);

    uint64_t after = 0;
    const auto real = RealTimeOf([&] {
        limit.Release();
        after = SdkClock::Microseconds();
    });
    const double scaled = std::chrono::duration<double, std::micro>(real).count() * 1000.0;
    EXPECT_GE(after, held);
    EXPECT_LE(static_cast<double>(after - held), scaled + 1.0);
}

// The lowest limit holds; a limit ahead of the clock lets it run up to the limit.
TEST(Clock, TheLowestLimitHolds) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    OrvelUtility::SdkClockLimit near;
    OrvelUtility::SdkClockLimit far;
    const uint64_t start = SdkClock::Microseconds();
    far.HoldAt(start + 1'000'000'000'000);
    near.HoldAt(start + 1'000);
    const uint64_t afterHold = SdkClock::Microseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 20 s of SDK time unheld
    const uint64_t held = SdkClock::Microseconds();
    EXPECT_LE(held, std::max(start + 1'000, afterHold));
    near.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(SdkClock::Microseconds(), held + 20'000'000);
}

// Sleeps and timed waits last their SDK time however long a limit holds the clock: on a real
// deadline they would have ended while it was held.
TEST(Clock, SleepsAndTimedWaitsOutlastAHeldClock) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    OrvelUtility::SdkClockLimit limit;
    limit.HoldAt(SdkClock::Microseconds());
    std::atomic<bool> slept{false};
    std::atomic<bool> waited{false};
    std::thread sleeper([&] {
        SleepMilliseconds(100);
        slept = true;
    });
    std::thread waiter([&] {
        std::mutex mutex;
        std::condition_variable condition;
        std::unique_lock lock(mutex);
        SdkClock::WaitFor(condition, lock, 100, [] { return false; });
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // 50 s of SDK time unheld
    EXPECT_FALSE(slept.load());
    EXPECT_FALSE(waited.load());
    limit.Release();
    sleeper.join();
    waiter.join();
    EXPECT_TRUE(slept.load());
    EXPECT_TRUE(waited.load());
}

// A timed wait on a held clock goes on while the limit moves short of its time, and ends once the
// limit has moved past it, the clock then showing its whole time.
TEST(Clock, ATimedWaitOnAHeldClockEndsOnceTheLimitMovesPastItsTime) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    OrvelUtility::SdkClockLimit limit;
    const uint64_t start = SdkClock::Microseconds();
    limit.HoldAt(start);
    std::atomic<uint64_t> ended{0};
    std::thread waiter([&] {
        std::mutex mutex;
        std::condition_variable condition;
        std::unique_lock lock(mutex);
        const uint64_t begun = SdkClock::Microseconds();
        EXPECT_FALSE(SdkClock::WaitFor(condition, lock, 100, [] { return false; }));
        const uint64_t now = SdkClock::Microseconds();
        EXPECT_GE(now, begun + 100'000);
        ended = now;
    });
    limit.HoldAt(start + 50'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // 20 s of SDK time unheld
    EXPECT_EQ(ended.load(), 0u);
    limit.HoldAt(start + 1'000'000);
    waiter.join();
    EXPECT_LE(ended.load(), start + 1'000'000);
}
