// The kept thread: jobs run in order on one thread that is not the caller's, a
// job's exception reaches the caller, and an outcome dropped unwaited waits for its job, so a job
// may use its caller's locals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/KeptThread.h"

namespace {

using OrvelUtility::KeptThread;

TEST(KeptThread, JobsRunInOrderOnOneThreadOfItsOwn) {
    KeptThread kept;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<KeptThread::Outcome> outcomes;
    for (int job = 0; job < 5; ++job) {
        outcomes.push_back(kept.Run([&, job] {
            order.push_back(job);
            threads.push_back(std::this_thread::get_id());
            EXPECT_TRUE(kept.OnThread());
        }));
    }
    for (KeptThread::Outcome& outcome : outcomes) {
        ASSERT_TRUE(outcome.Valid());
        EXPECT_FALSE(outcome.Deferred());
        outcome.Get();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(threads.size(), 5u);
    for (const std::thread::id thread : threads) {
        EXPECT_EQ(thread, threads.front());
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_FALSE(kept.OnThread());
}

TEST(KeptThread, AJobsExceptionReachesTheCallerAndTheThreadServesOn) {
    KeptThread kept;
    KeptThread::Outcome failing = kept.Run([] { throw std::runtime_error("draw failed"); });
    EXPECT_THROW(failing.Get(), std::runtime_error);
    bool ran = false;
    KeptThread::Outcome next = kept.Run([&] { ran = true; });
    next.Get();
    EXPECT_TRUE(ran);
}

TEST(KeptThread, AnOutcomeDroppedUnwaitedWaitsForItsJob) {
    KeptThread kept;
    std::atomic<bool> finished{false};
    {
        const KeptThread::Outcome dropped = kept.Run([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
    }
    EXPECT_TRUE(finished.load());
}

}  // namespace
