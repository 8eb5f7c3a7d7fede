// The temperature rate control record: its defaults and the check that clamps its values.
#include <gtest/gtest.h>

#include <cstdint>

#include "settings/TemperatureRateControl.h"

namespace {

TEST(TemperatureRateControl, DefaultsAreOffRateThreeShutdownTenEveryMinute) {
    const TTemperatureRateControl control;
    EXPECT_FALSE(control.TempRateControlEnable);
    EXPECT_EQ(control.TemperatureRate, 3u);
    EXPECT_EQ(control.TemperatureShutdown, 10);
    EXPECT_EQ(control.TemperatureCheckInterval, 60u);
}

TEST(TemperatureRateControl, CheckClampsEachValueIntoItsRangeAndLeavesTheFlag) {
    struct Case {
        TTemperatureRateControl given;
        TTemperatureRateControl checked;
    };
    // Together the rows pin the ranges: rate 1 to 40, shutdown -100 to 100, interval 5 to 300. The
    // fields compare as unsigned, so 4294967295 is clamped to the upper limit, giving a rate of 40
    // and not 1. The last two rows are already in range and must come back unchanged.
    const Case cases[] = {
        {{true, 0, 150, 4}, {true, 1, 100, 5}},
        {{false, 41, -150, 0}, {false, 40, -100, 5}},
        {{true, 4294967295u, 100, 301}, {true, 40, 100, 300}},  // a rate of -1
        {{false, 1, -100, 4294967295u}, {false, 1, -100, 300}},
        {{true, 40, 0, 5}, {true, 40, 0, 5}},
        {{false, 3, 10, 60}, {false, 3, 10, 60}},
    };
    for (const Case& c : cases) {
        // Check changes the record in place, so it works on a copy and the given values stay
        // available for the failure messages.
        TTemperatureRateControl control = c.given;
        // The result is 0 even for rows whose values get clamped, so it does not tell a caller
        // that something was changed.
        EXPECT_EQ(control.Check(), 0);
        EXPECT_EQ(control.TempRateControlEnable, c.checked.TempRateControlEnable);
        EXPECT_EQ(control.TemperatureRate, c.checked.TemperatureRate) << c.given.TemperatureRate;
        EXPECT_EQ(control.TemperatureShutdown, c.checked.TemperatureShutdown)
            << c.given.TemperatureShutdown;
        EXPECT_EQ(control.TemperatureCheckInterval, c.checked.TemperatureCheckInterval)
            << c.given.TemperatureCheckInterval;
    }
}

}  // namespace
