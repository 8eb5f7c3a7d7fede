/*
 * Exercises TOrvelEvent, which threads wait on until another thread signals it, in its auto-reset
 * and manual-reset forms. The single-threaded cases read the state with Wait(0), which on an
 * auto-reset event also takes the signal, so the order of the expectations matters. The threaded
 * cases count successful waits in an atomic, and the timed case measures a wait that ends without
 * a signal.
 */
#include "util/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

using OrvelUtility::kInfiniteWait;
using OrvelUtility::kWaitEnded;
using OrvelUtility::kWaitTimedOut;
using OrvelUtility::TOrvelEvent;

namespace {

// Real-time patience of a test for something another thread does.
constexpr auto kPatience = std::chrono::seconds(10);

// Polls about once a millisecond until the count reaches the expected value or kPatience runs out.
// The comparison is made once more at the end, so a count that arrives just at the deadline still
// passes.
bool BecomesTrue(const std::atomic<int>& value, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (value < expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return value >= expected;
}

}  // namespace

TEST(Event, ZeroWaitPollsTheCurrentState) {
    struct Case {
        bool manualReset;
        bool initiallySignalled;
    };
    for (const Case c :
         {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        TOrvelEvent event(c.manualReset, c.initiallySignalled);
        EXPECT_EQ(event.Wait(0), c.initiallySignalled)
            << "manual " << c.manualReset << " initially " << c.initiallySignalled;
    }
}

TEST(Event, AutoResetSetSatisfiesExactlyOneWait) {
    TOrvelEvent event(/*manualReset=*/false, false);
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    // Setting twice before any wait still satisfies one wait.
    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    TOrvelEvent event(/*manualReset=*/true, false);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetSetWakesOneOfTwoWaiters) {
    TOrvelEvent event(/*manualReset=*/false, false);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (event.Wait(kInfiniteWait)) {
            ++woken;
        }
    };
    std::thread first(waiter);
    std::thread second(waiter);

    // Set may run before either thread has reached Wait; the signal then stays until one of them
    // takes it.
    event.Set();
    ASSERT_TRUE(BecomesTrue(woken, 1));
    // Give a wrongly woken second waiter time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken, 1);

    // Releases the waiter that is left. Without this second Set its infinite wait would keep join
    // from returning.
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetSetWakesEveryWaiter) {
    TOrvelEvent event(/*manualReset=*/true, false);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        // A limit instead of kInfiniteWait turns a lost wake-up into a count below 2 rather than a
        // join that hangs.
        if (event.Wait(10000)) {
            ++woken;
        }
    };
    std::thread first(waiter);
    std::thread second(waiter);
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(woken, 2);
}

TEST(Event, TimedWaitLastsItsSdkTime) {
    OrvelTest::ScopedTimeScale scale(1000.0);
    TOrvelEvent event(/*manualReset=*/true, false);
    TPerformanceTime before;
    TPerformanceTime after;
    GetPerformanceTime(before);
    EXPECT_FALSE(event.Wait(3000));
    GetPerformanceTime(after);
    // Wait takes units 1000 times as large as the difference is given in, so 3000 must measure at
    // least 3,000,000. Only a lower bound is checked, since a thread may resume late.
    EXPECT_GE(GetPerformanceTimeDifference(after, before), 3000u * 1000u);
}

TEST(Event, ThreeWayWaitTellsTimeOutFromSignal) {
    TOrvelEvent event(/*manualReset=*/false, false);
    EXPECT_EQ(event.WaitOnHandle(0), kWaitTimedOut);
    event.Set();
    EXPECT_EQ(event.WaitOnHandle(0), kWaitEnded);
    // Like a plain wait, it consumes the signal of an auto-reset event.
    EXPECT_EQ(event.WaitOnHandle(0), kWaitTimedOut);
}
