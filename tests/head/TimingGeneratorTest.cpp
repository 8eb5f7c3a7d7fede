// The timing generator's programming model: prescaler choice by encoding, clamping and
// quantising of the delays handed back to the caller, derived widths, the register blocks
// byte by byte, and the blocks as they land in a simulated head's controller.
#include "head/TimingGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/head/SimulatedHead.h"
#include "support/SimI2CInterface.h"
#include "util/OrvelException.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr float kNarrowClock = 9.4118f;  // ns: 1062 ticks make about 10 us
constexpr float kWideClock = 10.0f;      // ns

// The caller's side: the requested times, the delays array the generator fills, and the
// generator over them.
struct Generator {
    Generator(int32_t mode, std::vector<float> requested, float clockPeriod, float offsetTime,
              bool deriveWidths, bool wideCounts, float minimumTime, float defaultWidth = 0.0f)
        : times(std::move(requested)),
          delays(times.size()),
          generator(mode, times, delays, clockPeriod, offsetTime, deriveWidths, wideCounts,
                    minimumTime, defaultWidth) {}

    Bytes DelayPrescaler() const {
        Bytes block(static_cast<size_t>(generator.GetPrescalerBytes()) + 2, 0xAA);
        EXPECT_TRUE(generator.BuildPrescalerCommand(block));
        return block;
    }
    Bytes WidthPrescaler() const {
        Bytes block(static_cast<size_t>(generator.GetPrescalerBytes()) + 2, 0xAA);
        EXPECT_TRUE(generator.BuildSecondPrescalerCommand(block));
        return block;
    }
    Bytes Delays() const {
        Bytes block(ChannelBlockBytes(), 0xAA);
        EXPECT_TRUE(generator.BuildDelayCommand(block));
        return block;
    }
    // The meaningful bytes of the width block (it has no closing byte).
    Bytes Widths() const {
        Bytes block(ChannelBlockBytes(), 0xAA);
        EXPECT_TRUE(generator.BuildWidthCommand(block));
        block.pop_back();
        return block;
    }
    size_t ChannelBlockBytes() const {
        return times.size() * static_cast<size_t>(generator.GetValueBytes()) + 2;
    }
    float Longest() const {
        float shortest = 0.0f;
        float longest = 0.0f;
        generator.GetRange(shortest, longest);
        return longest;
    }

    std::vector<float> times;
    std::vector<float> delays;
    TTimingGenerator generator;
};

TEST(TimingGenerator, FixedPrescalerTableFollowsTheLongestDelay) {
    struct Case {
        float longest;
        Bytes prescaler;  // 4 bytes, least significant first
        Bytes delays;     // the one channel's count
        float quantised;
    };
    const std::array<Case, 3> cases{{
        {0.01f, {0xF6, 0x26, 0x04, 0x00, 0x00, 0x00}, {0xF7, 0xE8, 0x03, 0x00}, 9.99533e-3f},
        {1.0f, {0xF6, 0x0A, 0x9F, 0x01, 0x00, 0x00}, {0xF7, 0xE8, 0x03, 0x00}, 1.0000038f},
        {100.0f, {0xF6, 0x10, 0x3F, 0x55, 0x06, 0x00}, {0xF7, 0x64, 0x00, 0x00}, 100.00038f},
    }};
    for (const Case& c : cases) {
        const Generator g(0, {c.longest}, kNarrowClock, 0.0f, false, false, 1e-5f);
        EXPECT_EQ(g.generator.GetPrescalerBytes(), 4);
        EXPECT_EQ(g.generator.GetValueBytes(), 2);
        EXPECT_EQ(g.DelayPrescaler(), c.prescaler) << c.longest;
        EXPECT_EQ(g.Delays(), c.delays) << c.longest;
        EXPECT_FLOAT_EQ(g.delays[0], c.quantised);
        EXPECT_TRUE(g.generator.ArePrescalersFound());
    }
}

TEST(TimingGenerator, PowerOfTwoSearchStopsAtTheFirstPrescalerThatCovers) {
    struct Case {
        float longest;
        Bytes prescaler;  // 2 bytes
        float range;
    };
    const std::array<Case, 3> cases{{
        {10.0f, {0xF6, 0x01, 0x00, 0x00}, 42.949673f},   // 1e-8 s x 4294967295
        {100.0f, {0xF6, 0x04, 0x00, 0x00}, 171.79869f},  // four times that
        {30000.0f, {0xF6, 0x00, 0x04, 0x00}, 32768.0f},  // never more than 32768 s
    }};
    for (const Case& c : cases) {
        const Generator g(0, {c.longest}, kWideClock, 0.0f, false, true, 1e-6f);
        EXPECT_EQ(g.generator.GetPrescalerBytes(), 2);
        EXPECT_EQ(g.generator.GetValueBytes(), 4);
        EXPECT_EQ(g.DelayPrescaler(), c.prescaler) << c.longest;
        EXPECT_FLOAT_EQ(g.Longest(), c.range) << c.longest;
        EXPECT_TRUE(g.generator.ArePrescalersFound());
    }
}

// No power of two covers more than 32768 s: the search fails, which is reported, and the delay
// is clamped to what the largest prescaler represents.
TEST(TimingGenerator, FailedPrescalerSearchIsReportedAndTheDelayClamped) {
    const Generator g(0, {40000.0f}, kWideClock, 0.0f, false, true, 1e-6f);
    EXPECT_FALSE(g.generator.ArePrescalersFound());
    EXPECT_EQ(g.DelayPrescaler(), (Bytes{0xF6, 0x00, 0x80, 0x00}));
    EXPECT_FLOAT_EQ(g.delays[0], 32768.0f);
    EXPECT_FLOAT_EQ(g.Longest(), 32768.0f);
}

TEST(TimingGenerator, DelayBelowMinimumAndOneStepComesBackAsOneWholeStep) {
    // Minimum 10 us, step 1062 x 9.4118 ns = 9.9953 us: the minimum rounds to one step, which
    // lies just below it.
    const Generator g(0, {1e-6f}, kNarrowClock, 0.0f, false, false, 1e-5f);
    EXPECT_FLOAT_EQ(g.delays[0], 9.995332e-6f);
    EXPECT_EQ(g.Delays(), (Bytes{0xF7, 0x01, 0x00, 0x00}));
}

TEST(TimingGenerator, WideCountsCarryFourBytesPerChannelAndDerivedWidths) {
    // Tick 10 ns, prescaler 1; offset 2 ms: widths 2 ms - 0.25 ms and 2 ms - 1 ms, each plus
    // one tick.
    const Generator g(0, {1e-3f, 2.5e-4f}, kWideClock, 2e-3f, true, true, 1e-6f);
    EXPECT_EQ(g.Delays(), (Bytes{0xF7, 0xA0, 0x86, 0x01, 0x00, 0xA8, 0x61, 0x00, 0x00, 0x00}));
    EXPECT_EQ(g.WidthPrescaler(), (Bytes{0xF4, 0x01, 0x00, 0x00}));
    EXPECT_EQ(g.Widths(), (Bytes{0xF5, 0x99, 0xAB, 0x02, 0x00, 0xA1, 0x86, 0x01, 0x00}));
}

TEST(TimingGenerator, LastChannelsWidthComesFromTheFirstChannelsDelay) {
    // Delays about 10, 20 and 30 ms on steps of 10 us; widths on steps of 1 ms from the offset
    // of 50 ms: 50 - 20, 50 - 30 and 50 - 10 ms.
    const Generator g(0, {0.01f, 0.02f, 0.03f}, kNarrowClock, 0.05f, true, false, 1e-5f);
    EXPECT_EQ(g.Delays(), (Bytes{0xF7, 0xE8, 0x03, 0xD1, 0x07, 0xB9, 0x0B, 0x00}));
    EXPECT_EQ(g.WidthPrescaler(), (Bytes{0xF4, 0x0A, 0x9F, 0x01, 0x00, 0x00}));
    EXPECT_EQ(g.Widths(), (Bytes{0xF5, 0x1E, 0x00, 0x14, 0x00, 0x28, 0x00}));
}

TEST(TimingGenerator, WidthsOnlyModeSendsNoDelaysAndTheDefaultWidth) {
    const Generator g(TTimingGenerator::kWidthsOnlyMode, {0.01f, 0.02f}, kNarrowClock, 0.0f, true,
                      false, 1e-5f, 0.005f);
    EXPECT_EQ(g.DelayPrescaler(), (Bytes{0xF6, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g.Delays(), (Bytes{0xF7, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g.WidthPrescaler(), (Bytes{0xF4, 0x26, 0x04, 0x00, 0x00, 0x00}));
    // 5 ms is 500 steps of 9.9953 us.
    EXPECT_EQ(g.Widths(), (Bytes{0xF5, 0xF4, 0x01, 0xF4, 0x01}));
}

// A width of 100 s needs about 10 million steps of 10 us, more than two bytes hold: it goes out
// as the largest count, never as its low bytes.
TEST(TimingGenerator, WidthBeyondTheCountIsSentAsTheLargestCount) {
    const Generator g(TTimingGenerator::kWidthsOnlyMode, {0.01f}, kNarrowClock, 0.0f, false, false,
                      1e-5f, 100.0f);
    EXPECT_TRUE(g.generator.AreWidthsClamped());
    EXPECT_EQ(g.Widths(), (Bytes{0xF5, 0xFF, 0xFF}));

    const Generator fits(TTimingGenerator::kWidthsOnlyMode, {0.01f}, kNarrowClock, 0.0f, false,
                         false, 1e-5f, 0.5f);
    EXPECT_FALSE(fits.generator.AreWidthsClamped());
}

TEST(TimingGenerator, TimerCountsWholeTicksAndSaturates) {
    const Generator g(0, {1e-3f}, kWideClock, 0.0f, false, true, 1e-6f);
    const std::array<std::pair<float, Bytes>, 3> cases{{
        {100.0f, {0xF3, 0x10, 0x27}},   // 10000 ticks of 10 ns
        {1000.0f, {0xF3, 0xFF, 0xFF}},  // 100000 ticks do not fit 16 bits
        {-5.0f, {0xF3, 0x00, 0x00}},
    }};
    for (const auto& [microseconds, expected] : cases) {
        Bytes block(3, 0xAA);
        EXPECT_EQ(g.generator.BuildTimerCommand(microseconds, block), 3);
        EXPECT_EQ(block, expected) << microseconds;
    }
}

TEST(TimingGenerator, ShortBuffersAreLeftUntouched) {
    const Generator g(0, {0.01f, 0.02f}, kNarrowClock, 0.05f, true, false, 1e-5f);
    Bytes shortBlock(5, 0xAA);  // every block needs at least 6 bytes here
    EXPECT_FALSE(g.generator.BuildPrescalerCommand(shortBlock));
    EXPECT_FALSE(g.generator.BuildSecondPrescalerCommand(shortBlock));
    EXPECT_FALSE(g.generator.BuildDelayCommand(shortBlock));
    Bytes tooShortForWidths(4, 0xAA);
    EXPECT_FALSE(g.generator.BuildWidthCommand(tooShortForWidths));
    Bytes tooShortForTimer(2, 0xAA);
    EXPECT_EQ(g.generator.BuildTimerCommand(100.0f, tooShortForTimer), 0);
    EXPECT_EQ(shortBlock, Bytes(5, 0xAA));
    EXPECT_EQ(tooShortForWidths, Bytes(4, 0xAA));
    EXPECT_EQ(tooShortForTimer, Bytes(2, 0xAA));
}

TEST(TimingGenerator, UnusableArgumentsAreRefused) {
    std::vector<float> times{0.01f, 0.02f};
    std::vector<float> delays(2);
    std::vector<float> oneDelay(1);
    const auto refused = [](auto&& make) {
        try {
            make();
        } catch (const TOrvelException& error) {
            return error.GetCode();
        }
        return 0;
    };
    EXPECT_EQ(refused([&] {
                  TTimingGenerator(0, std::span<const float>(), delays, kNarrowClock, 0.0f, false,
                                   false, 1e-5f, 0.0f);
              }),
              101);
    EXPECT_EQ(refused([&] {
                  TTimingGenerator(0, times, oneDelay, kNarrowClock, 0.0f, false, false, 1e-5f,
                                   0.0f);
              }),
              101);
    EXPECT_EQ(
        refused([&] { TTimingGenerator(0, times, delays, 0.0f, 0.0f, false, false, 1e-5f, 0.0f); }),
        101);
}

TEST(TimingGenerator, BlocksLandInTheControllerRegisters) {
    OrvelSim::SimulatedHead head(
        OrvelSim::SimulationDescriptionReader::ReadText("[Camera1]\nTransport=usb\nProductId=26\n",
                                                        std::filesystem::temp_directory_path())
            .cameras.at(0));
    OrvelTest::SimI2CInterface bus(head);
    const Generator g(0, {0.01f, 0.02f, 0.03f}, kNarrowClock, 0.05f, true, false, 1e-5f);
    const auto send = [&](const Bytes& block) {
        EXPECT_EQ(bus.BlockWrite(112, static_cast<int32_t>(block.size()), block.data()),
                  TI2CInterface::kSuccess);
    };
    send(g.DelayPrescaler());
    send(g.Delays());
    send(g.WidthPrescaler());
    send(g.Widths());
    Bytes timer(3);
    ASSERT_EQ(g.generator.BuildTimerCommand(100.0f, timer), 3);
    send(timer);

    OrvelSim::RegisterMapDevice& controller = head.Controller();
    EXPECT_EQ(controller.Register(0xF6), (Bytes{0x26, 0x04, 0x00, 0x00, 0x00}));
    EXPECT_EQ(controller.Register(0xF7), (Bytes{0xE8, 0x03, 0xD1, 0x07, 0xB9, 0x0B, 0x00}));
    EXPECT_EQ(controller.Register(0xF4), (Bytes{0x0A, 0x9F, 0x01, 0x00, 0x00}));
    EXPECT_EQ(controller.Register(0xF5), (Bytes{0x1E, 0x00, 0x14, 0x00, 0x28, 0x00}));
    EXPECT_EQ(controller.Register(0xF3), (Bytes{0x80, 0x29}));  // 100 us: 10624 ticks
}

}  // namespace
