/*
 * Checks that camera handles are multiples of 100 that rise from 100, start over before they would
 * overflow, and stay distinct when several threads draw them at once.
 */
#include "util/CameraHandle.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

TEST(CameraHandle, StepsOfOneHundredFromOneHundred) {
    TCameraHandleCounter counter;
    EXPECT_EQ(counter.Next(), 100);
    EXPECT_EQ(counter.Next(), 200);
    EXPECT_EQ(counter.Next(), 300);
}

TEST(CameraHandle, AfterTheLargestMultipleOfOneHundredStartsAgainAtOneHundred) {
    // The argument is the value before the next one. 2147483600 is the last multiple of 100 an
    // int32_t can hold, so another step would overflow.
    TCameraHandleCounter counter(2147483500);
    EXPECT_EQ(counter.Next(), 2147483600);
    EXPECT_EQ(counter.Next(), 100);
    EXPECT_EQ(counter.Next(), 200);
}

TEST(CameraHandle, ThreadsNeverGetTheSameValue) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int32_t>> handles(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&handles, thread] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread appends to its own vector, and the outer one is already at full
                // size, so no lock is needed.
                handles[static_cast<std::size_t>(thread)].push_back(NewCameraHandle());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<int32_t> distinct;
    for (const std::vector<int32_t>& values : handles) {
        for (const int32_t value : values) {
            EXPECT_EQ(value % 100, 0);
            distinct.insert(value);
        }
    }
    // The set drops duplicates, so a single repeated handle would leave fewer than 2000.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
}
