// The simulated PCI card's frame engine reads the head's loaded program on its own thread: a start
// is answered at once whatever the program, a stop ends a reading still under way, the frames
// keep the timing the program gives, and starts and stops may come from several threads.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "sim/head/SimulatedHead.h"
#include "sim/pci/PciFrameEngine.h"
#include "support/WaitUntil.h"

namespace {

using namespace OrvelSim;

class EventCounter final : public PciFrameEngine::Host {
public:
    void RaiseEvent(uint32_t) override {
        std::lock_guard lock(mMutex);
        ++mEvents;
    }
    void ReportFailure(uint32_t) override {}
    uint32_t Events() const {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    mutable std::mutex mMutex;
    uint32_t mEvents = 0;
};

// A reading that lasts until the engine asks it to stop, as a long program's would.
class EndlessReading {
public:
    std::optional<SequencerFrame> operator()(std::stop_token stop) {
        std::unique_lock lock(mMutex);
        mBegun = true;
        mChanged.wait(lock, stop, [] { return false; });
        mStopped = true;
        return std::nullopt;
    }
    bool Begun() const {
        std::lock_guard lock(mMutex);
        return mBegun;
    }
    bool Stopped() const {
        std::lock_guard lock(mMutex);
        return mStopped;
    }

private:
    mutable std::mutex mMutex;
    std::condition_variable_any mChanged;
    bool mBegun = false;
    bool mStopped = false;
};

class PciFrameEngineTest : public ::testing::Test {
protected:
    PciFrameEngineTest() {
        engine.SetTarget(PciDmaTarget{reinterpret_cast<uint8_t*>(memory.data()),
                                      static_cast<uint32_t>(memory.size()), 4});
    }

    // Two frames of 4 x 4 pixels, which the sequencer times.
    static PciFramePlan ProgramTimedPlan() {
        PciFramePlan plan;
        plan.exposure.area = {1, 4, 1, 4, 1, 1};
        plan.exposure.accumulations = 1;
        plan.framePixels = 16;
        plan.totalFrames = 2;
        plan.timedByProgram = true;
        return plan;
    }

    SimulatedHead head{CameraDescription{}};
    EventCounter host;
    std::vector<uint32_t> memory = std::vector<uint32_t>(64, 0);
    PciFrameEngine engine{head, host};
};

TEST_F(PciFrameEngineTest, StartAnswersWhileTheProgramIsReadAndStopEndsTheReading) {
    EndlessReading reading;
    ASSERT_EQ(engine.Start(ProgramTimedPlan(), std::ref(reading)), PciFrameEngine::kStarted);
    EXPECT_TRUE(OrvelTest::WaitUntilInRealTime([&] { return reading.Begun(); }));
    EXPECT_TRUE(engine.IsRunning()) << "acquiring while the program is read";

    engine.Stop();
    EXPECT_TRUE(reading.Stopped());
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.FramesWritten(), 0u);
    EXPECT_EQ(host.Events(), 0u);
}

TEST_F(PciFrameEngineTest, FramesTakeThePeriodOfTheProgramReadOnTheEnginesThread) {
    constexpr double kPeriodMicroseconds = 2500.0;
    SequencerFrame frame;
    frame.area = {1, 4, 1, 4, 1, 1};
    frame.clockPeriodMicroseconds = 0.025;
    frame.periodClocks = static_cast<uint64_t>(kPeriodMicroseconds / frame.clockPeriodMicroseconds);
    frame.exposureClocks = frame.periodClocks / 2;
    const auto readProgram = [&](std::stop_token) { return std::optional<SequencerFrame>(frame); };

    ASSERT_EQ(engine.Start(ProgramTimedPlan(), readProgram), PciFrameEngine::kStarted);
    ASSERT_TRUE(OrvelTest::WaitUntil([&] { return engine.FramesWritten() == 2; }));
    const std::vector<PciFrameRecord> frames = engine.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[0].microseconds, kPeriodMicroseconds);
    EXPECT_DOUBLE_EQ(frames[1].microseconds - frames[0].microseconds, kPeriodMicroseconds);
}

// A host's request may start a series while another thread stops it (a driver status that ends
// it, the card going): each call waits for the series it ends, and none is left running.
TEST_F(PciFrameEngineTest, StartsAndStopsFromTwoThreadsAtOnceLeaveNoSeriesBehind) {
    EndlessReading reading;
    for (int round = 0; round < 50; ++round) {
        std::thread starter([&] {
            EXPECT_EQ(engine.Start(ProgramTimedPlan(), std::ref(reading)),
                      PciFrameEngine::kStarted);
        });
        std::thread stopper([&] { engine.Stop(); });
        starter.join();
        stopper.join();
    }
    engine.Stop();
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(engine.FramesWritten(), 0u);
}

}  // namespace
