// The dispatch spooler and its worker thread: writes leave the producer's thread in order, the
// queue serves reads, a full queue waits, and Finish, Reset and destruction wait out the write
// in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "acquisition/SpoolerDispatch.h"
#include "acquisition/TestSpooler.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"

namespace {

using OrvelTest::TestImage;
using OrvelTest::TestSpooler;

// A worker starts its thread with the first write: a camera that never spools has none.
TEST(SpoolerDispatchTest, AWorkerStartsItsThreadOnlyForTheFirstWrite) {
    const int32_t alive = TOrvelThread::LiveCount();
    TSpoolerDispatchThread<uint16_t> worker;
    TestSpooler<uint16_t> spooler;
    TSpoolerDispatch<uint16_t> dispatch(&spooler, &worker, true, 1, 4);
    EXPECT_EQ(TOrvelThread::LiveCount(), alive);
    const auto image = TestImage<uint16_t>(0, 4);
    ASSERT_TRUE(dispatch.WriteImage(0, image.data(), 4));
    EXPECT_EQ(TOrvelThread::LiveCount(), alive + 1);
    dispatch.Finish();
    EXPECT_EQ(spooler.Order(), (std::vector<uint32_t>{0}));
}

TEST(SpoolerDispatchTest, WritesInQueueingOrderAndCopiesSoTheCallersMemoryMayChange) {
    TSpoolerDispatchThread<uint16_t> worker;
    ASSERT_TRUE(worker.EnsureThread());
    TestSpooler<uint16_t> spooler;
    TSpoolerDispatch<uint16_t> dispatch(&spooler, &worker, true, 3, 8);
    std::vector<uint16_t> slot(8);
    std::vector<std::vector<uint16_t>> images;
    for (uint32_t image = 0; image < 10; ++image) {
        images.push_back(TestImage<uint16_t>(image, 8));
        slot = images.back();
        ASSERT_TRUE(dispatch.WriteImage(image, slot.data(), 8));
        std::fill(slot.begin(), slot.end(), 0xDEAD);  // the ring slot is reused at once
    }
    EXPECT_EQ(dispatch.GetNumberOfImages(), 10u);
    dispatch.Finish();
    EXPECT_EQ(spooler.finishes.load(), 1);
    std::vector<uint32_t> order(10);
    std::iota(order.begin(), order.end(), 0u);
    EXPECT_EQ(spooler.Order(), order);
    std::vector<uint16_t> back(8);
    for (uint32_t image = 0; image < 10; ++image) {
        ASSERT_TRUE(dispatch.ReadImage(image, back.data(), 8));
        EXPECT_EQ(back, images[image]);
    }
    const int reads = spooler.reads.load();
    EXPECT_FALSE(dispatch.ReadImage(10, back.data(), 8));
    EXPECT_EQ(spooler.reads.load(), reads) << "an index past the count never asks the spooler";
}

TEST(SpoolerDispatchTest, QueuedImagesReadFromTheQueueAndAFullQueueWaitsOrRefuses) {
    OrvelTest::ScopedTimeScale fast(20);  // the slow disk's 200 ms writes last 10 ms of real time
    TSpoolerDispatchThread<uint32_t> worker;
    TestSpooler<uint32_t> spooler;
    spooler.writeMs = 200;
    TSpoolerDispatch<uint32_t> refusing(&spooler, &worker, false, 2, 4);
    const auto image = TestImage<uint32_t>(0, 4);
    ASSERT_TRUE(refusing.WriteImage(0, image.data(), 4));
    ASSERT_TRUE(refusing.WriteImage(1, image.data(), 4));
    EXPECT_FALSE(refusing.WriteImage(2, image.data(), 4)) << "both entries queued";
    EXPECT_EQ(refusing.GetNumberOfImages(), 2u);
    std::vector<uint32_t> back(4);
    ASSERT_TRUE(refusing.ReadImage(1, back.data(), 4));
    EXPECT_EQ(back, image);

    TSpoolerDispatch<uint32_t> waiting(&spooler, &worker, true, 2, 4);
    for (uint32_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(waiting.WriteImage(k, image.data(), 4));
    }
    waiting.Finish();
    refusing.Finish();
    EXPECT_EQ(spooler.Order().size(), 7u);
}

TEST(SpoolerDispatchTest, ResetDropsQueuedImagesAndWaitsOutTheWriteInFlight) {
    OrvelTest::ScopedTimeScale fast(20);  // the slow disk's writes of 2 s last 100 ms of real time
    TSpoolerDispatchThread<uint16_t> worker;
    TestSpooler<uint16_t> spooler;
    spooler.writeMs = 2000;
    TSpoolerDispatch<uint16_t> dispatch(&spooler, &worker, true, 5, 4);
    const auto image = TestImage<uint16_t>(0, 4);
    for (uint32_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(dispatch.WriteImage(k, image.data(), 4));
    }
    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return spooler.started.load() > 0; }));
    dispatch.Reset();
    EXPECT_EQ(spooler.ended.load(), spooler.started.load())
        << "Reset returned while a write was in flight";
    const size_t writtenBefore = spooler.Order().size();
    EXPECT_LT(writtenBefore, 5u) << "nothing was dropped";
    EXPECT_EQ(dispatch.GetNumberOfImages(), 0u);
    ASSERT_TRUE(dispatch.WriteImage(0, image.data(), 4));
    dispatch.Finish();
    // The dropped images never follow.
    EXPECT_EQ(spooler.Order().size(), writtenBefore + 1);
    EXPECT_EQ(spooler.Order().back(), 0u);
}

TEST(SpoolerDispatchTest, RefusedWritesAreCounted) {
    TSpoolerDispatchThread<uint8_t> worker;
    TestSpooler<uint8_t> spooler;
    spooler.refuse = true;
    TSpoolerDispatch<uint8_t> dispatch(&spooler, &worker, true, 4);
    const uint8_t bytes[3] = {1, 2, 3};
    for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(dispatch.WriteImage(k, bytes, 3));
    }
    dispatch.Finish();
    EXPECT_EQ(dispatch.GetFailedWrites(), 3u);
    dispatch.Reset();
    EXPECT_EQ(dispatch.GetFailedWrites(), 0u);
}

// A write lasting beyond two seconds: the worker's destruction waits for it, so the spooler it
// writes through is never freed under it.
TEST(SpoolerDispatchTest, AWriteOutlastingTwoSecondsEndsBeforeTheWorkerGoes) {
    OrvelTest::ScopedTimeScale fast(100);  // the write of 3 s lasts 30 ms of real time
    auto spooler = std::make_unique<TestSpooler<uint16_t>>();
    spooler->writeMs = 3000;
    {
        auto worker = std::make_unique<TSpoolerDispatchThread<uint16_t>>();
        auto dispatch =
            std::make_unique<TSpoolerDispatch<uint16_t>>(spooler.get(), worker.get(), true, 2, 4);
        const auto image = TestImage<uint16_t>(0, 4);
        ASSERT_TRUE(dispatch->WriteImage(0, image.data(), 4));
        ASSERT_TRUE(OrvelTest::WaitUntil([&] { return spooler->started.load() > 0; }));
        dispatch.reset();
        EXPECT_EQ(spooler->ended.load(), 1);
        worker.reset();
    }
    spooler.reset();
}

// Without a thread of its own (32 thread objects alive) the dispatch writes on the caller's.
TEST(SpoolerDispatchTest, WithoutAThreadWritesRunOnTheCallersThread) {
    std::vector<std::unique_ptr<TOrvelThread>> hogs;
    struct Idle final : TOrvelThreadRoutine {
        void Run() override {}
    } idle;
    while (TOrvelThread::LiveCount() < TOrvelThread::kMaxLiveThreads) {
        hogs.push_back(std::make_unique<TOrvelThread>(&idle, 0));
    }
    TSpoolerDispatchThread<uint16_t> worker;
    EXPECT_FALSE(worker.EnsureThread());
    TestSpooler<uint16_t> spooler;
    TSpoolerDispatch<uint16_t> dispatch(&spooler, &worker, true, 1, 4);
    const auto image = TestImage<uint16_t>(0, 4);
    for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(dispatch.WriteImage(k, image.data(), 4));
    }
    EXPECT_EQ(spooler.Order(), (std::vector<uint32_t>{0, 1, 2}));
    dispatch.Finish();
    // The hogs' threads end before their routine goes.
    hogs.clear();
}

}  // namespace
