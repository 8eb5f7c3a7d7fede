// The simulated delay generator's command interpreter: the time texts the SDK writes, the
// channel keywords, and the frame table with its bounds and its wrap from the last frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "sim/i2c/T564Channels.h"

namespace {

using OrvelSim::ParseT564Time;
using OrvelSim::T564Channels;

// An empty optional marks a text the parser must refuse, which keeps a refused text apart from
// "0s", a valid time of zero. A number without a unit and a unit without a number are both
// refused.
TEST(T564Channels, TimeTextsGiveTheirPicoseconds) {
    struct Case {
        const char* text;
        std::optional<uint64_t> picoseconds;
    };
    // Values scale to picoseconds, so 1.5n is 1.5 x 1000 = 1500. The largest 64-bit count must
    // come through exactly, while 99999999999s would be about 10^23 ps and is held at that maximum
    // instead of wrapping.
    const Case cases[] = {
        {"0s", 0},
        {"900p", 900},
        {"1.5n", 1500},
        {"101.5n", 101500},
        {"2.5u", 2500000},
        {"1.5s", 1500000000000},
        {"18446744073709551615p", std::numeric_limits<uint64_t>::max()},
        {"99999999999s", std::numeric_limits<uint64_t>::max()},  // beyond 64 bits
        {"", std::nullopt},
        {"n", std::nullopt},
        {"1.5", std::nullopt},
        {"1,5n", std::nullopt},
        {"-1n", std::nullopt},
        {"1.5x", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseT564Time(c.text), c.picoseconds) << c.text;
    }
}

TEST(T564Channels, CommandsSetTheChannelsAndUnknownOnesChangeNothing) {
    T564Channels channels;
    // The string mixes separators on purpose: a carriage return after a semicolon, a tab before an
    // argument and a space before a semicolon must all be tolerated.
    channels.Run(
        "AS ON;AD 100n;AW 20n;\rBD\t1.5u ; BW 10n;CS OF;TR HI;TL -2.500;TR NE;TC 3;TS 100;"
        "XX 1;AD 1,5n;");
    EXPECT_TRUE(channels.Enabled(0));
    EXPECT_EQ(channels.Times()[0].delay, 100000u) << "a malformed time leaves the delay alone";
    EXPECT_EQ(channels.Times()[0].width, 20000u);
    EXPECT_EQ(channels.Times()[1].delay, 1500000u);
    EXPECT_EQ(channels.Times()[1].width, 10000u);
    // TR fills two settings, chosen by its argument: the later TR NE sets the source and leaves
    // the HI termination in place.
    EXPECT_EQ(channels.TriggerTermination(), "HI");
    EXPECT_EQ(channels.TriggerSource(), "NE");
    EXPECT_EQ(channels.TriggerLevel(), "-2.500");
    EXPECT_EQ(channels.PulseCountLessOne(), 3u);
    EXPECT_EQ(channels.PulsePeriodUnits(), 100u);
    // Refused commands are kept in the order they came, without their semicolons. A known keyword
    // with a malformed time lands here too.
    EXPECT_EQ(channels.UnknownCommands(), (std::vector<std::string>{"XX 1", "AD 1,5n"}));
}

TEST(T564Channels, FrameSequenceRunsFromFirstToLastAndWrapsUntilSwitchedOff) {
    T564Channels channels;
    // Each FR with a number stores the times in force under that frame, so AD has to come before
    // it. FA 1 and FB 2 bound the run, which leaves the 1 ns of frame 0 unused.
    channels.Run("AD 1n;FR 0;AD 2n;FR 1;AD 3n;FR 2;FA 1;FB 2;FR GO;");
    std::vector<uint64_t> delays;
    std::vector<uint32_t> frames;
    // Three triggers over a range of two frames are the fewest that show the wrap back to frame 1.
    for (int i = 0; i < 3; ++i) {
        const OrvelSim::T564Exposure exposure = channels.Trigger();
        delays.push_back(exposure.times[0].delay);
        frames.push_back(exposure.frame.value_or(99));
    }
    EXPECT_EQ(delays, (std::vector<uint64_t>{2000, 3000, 2000}));
    EXPECT_EQ(frames, (std::vector<uint32_t>{1, 2, 1}));

    channels.Run("FR OF;AD 7n;");
    const OrvelSim::T564Exposure free = channels.Trigger();
    EXPECT_FALSE(free.frame.has_value());
    EXPECT_EQ(free.times[0].delay, 7000u) << "outside frame mode the times in force gate";
}

}  // namespace
