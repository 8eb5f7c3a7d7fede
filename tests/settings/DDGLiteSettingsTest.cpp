// VEZ Arar register record: seconds to 25 ns counts with limits and rounding, the initial-delay
// offset, and the minimum period of channel 0.
#include "settings/DDGLiteSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

TEST(DDGLiteSettings, NewRecordReadsBackTheBoardMinimums) {
    const TDDGLiteSettings lite;
    for (int channel = 0; channel < TDDGLiteSettings::kChannels; ++channel) {
        EXPECT_FLOAT_EQ(lite.GetInitialDelay(channel), 1e-7f) << channel;
        EXPECT_FLOAT_EQ(lite.GetPulseWidth(channel), 2.5e-8f) << channel;
    }
    EXPECT_EQ(lite.GetInterPulseDelayTicks(0), 797u);
}

// A count is 25 ns and the stored value is three counts less than the delay. 1 µs is 40 counts and
// is stored as 37, and reading adds the three back. The minimum of 100 ns is 4 counts, stored as
// 1. NaN also ends up at the minimum.
TEST(DDGLiteSettings, InitialDelayIsStoredAsCountsLessTheBoardOffset) {
    const struct {
        int channel;
        float seconds;
        uint32_t stored;
        float readBack;
    } cases[] = {
        {0, 0.0f, 1, 1e-7f},  // below the 100 ns minimum
        {0, -3.0f, 1, 1e-7f},
        {2, 1e-7f, 1, 1e-7f},
        {0, 1e-6f, 37, 1e-6f},         // 40 counts
        {0, 1.01e-6f, 38, 1.025e-6f},  // 1010 ns rounds up to 41 counts
        {1, 100.0f, 3999999997u, 100.0f},
        {1, 150.0f, 3999999997u, 100.0f},  // above the 100 s maximum
        {1, std::numeric_limits<float>::quiet_NaN(), 1, 1e-7f},
    };
    for (const auto& c : cases) {
        TDDGLiteSettings lite;
        EXPECT_EQ(lite.SetInitialDelay(c.channel, c.seconds), 0);
        EXPECT_EQ(lite.GetInitialDelayTicks(c.channel), c.stored) << c.seconds;
        EXPECT_FLOAT_EQ(lite.GetInitialDelay(c.channel), c.readBack) << c.seconds;
    }
}

// The time is first rounded to the nearest nanosecond and only then up to whole counts. Without
// the first step, a float slightly above a whole count would cost one count more: 25.4 ns becomes
// 25 ns and takes 1 count, while 25.6 ns becomes 26 ns and takes 2.
TEST(DDGLiteSettings, PulseWidthRoundsUpToWholeCounts) {
    const struct {
        float seconds;
        uint32_t ticks;
    } cases[] = {
        {1e-8f, 1},                    // below the 25 ns minimum
        {2.5e-8f, 1},  {2.54e-8f, 1},  // 25.4 ns is 25 ns to the nearest nanosecond
        {2.56e-8f, 2},                 // 26 ns
        {3e-8f, 2},    {5e-8f, 2},    {1e-6f, 40}, {100.0f, 4000000000u},
    };
    for (const auto& c : cases) {
        TDDGLiteSettings lite;
        EXPECT_EQ(lite.SetPulseWidth(1, c.seconds), 0);
        EXPECT_EQ(lite.GetPulseWidthTicks(1), c.ticks) << c.seconds;
        EXPECT_FLOAT_EQ(lite.GetPulseWidth(1), TDDGLiteSettings::TicksToSeconds(c.ticks));
    }
}

TEST(DDGLiteSettings, PulseWidthsKeepEveryInterPulseDelay) {
    TDDGLiteSettings lite;
    lite.SetPulseWidth(1, 1e-3f);
    lite.SetPulseWidth(2, 2.5e-8f);
    lite.SetPulseWidth(0, 2.5e-8f);
    lite.SetPulseWidth(0, 50.0f);
    EXPECT_EQ(lite.GetInterPulseDelayTicks(0), 797u);
    EXPECT_EQ(lite.GetInterPulseDelayTicks(1), 1u);
    EXPECT_EQ(lite.GetInterPulseDelayTicks(2), 1u);
    // Even with a width of 50 s on channel 0, applying the minimum period reports 0 and leaves the
    // delay at 797.
    EXPECT_EQ(lite.ApplyMinimumPeriod(), 0);
    EXPECT_EQ(lite.GetInterPulseDelayTicks(0), 797u);
}

TEST(DDGLiteSettings, BytesAndCountsAreStoredAsGiven) {
    TDDGLiteSettings lite;
    EXPECT_EQ(lite.SetGlobalControlByte(0xA5), 0);
    EXPECT_EQ(lite.SetControlByte(2, 0x11), 0);
    // The full 32-bit range is allowed here; unlike the times, this count has no upper limit.
    EXPECT_EQ(lite.SetPulsesPerExposure(1, 0xFFFFFFFFu), 0);
    EXPECT_EQ(lite.GetGlobalControlByte(), 0xA5);
    EXPECT_EQ(lite.GetControlByte(0), 0);
    EXPECT_EQ(lite.GetControlByte(2), 0x11);
    EXPECT_EQ(lite.GetPulsesPerExposure(1), 0xFFFFFFFFu);
    EXPECT_EQ(lite.GetPulsesPerExposure(2), 0u);
}

TEST(DDGLiteSettings, CountsOutsideThirtyTwoBitsSaturate) {
    // 10^6 s are 4 × 10^13 counts, far more than 32 bits hold. The limits passed in allow the time
    // itself, so only the final conversion can stop it. In the next call -1 s is within its limits
    // too, and the negative count becomes 0.
    EXPECT_EQ(TDDGLiteSettings::SecondsToTicks(1e6f, 0.0f, 1e6f),
              std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(TDDGLiteSettings::SecondsToTicks(-1.0f, -2.0f, 1.0f), 0u);
}

TEST(DDGLiteSettings, ChannelOutsideTheBoardIsRefused) {
    TDDGLiteSettings lite;
    // The last index is chosen for its size: multiplied by four bytes it is 2^32, which wraps to 0
    // in 32 bits and would land on channel 0 if the index itself were not checked.
    for (int channel : {-1, 3, 0x40000000}) {
        EXPECT_THROW(lite.GetControlByte(channel), std::out_of_range) << channel;
        EXPECT_THROW(lite.SetControlByte(channel, 1), std::out_of_range) << channel;
        EXPECT_THROW(lite.SetInitialDelay(channel, 1e-6f), std::out_of_range) << channel;
        EXPECT_THROW(lite.SetPulseWidth(channel, 1e-6f), std::out_of_range) << channel;
        EXPECT_THROW(lite.GetPulsesPerExposure(channel), std::out_of_range) << channel;
    }
    EXPECT_EQ(lite.GetInterPulseDelayTicks(0), 797u);
}
