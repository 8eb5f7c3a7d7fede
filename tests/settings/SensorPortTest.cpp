#include "settings/SensorPort.h"

#include <gtest/gtest.h>

TEST(SensorPort, FreshRecordSelectsOnlyPortZero) {
    const TSensorPort port;
    EXPECT_TRUE(port.IsPort0());
    EXPECT_FALSE(port.IsPort1());
    EXPECT_FALSE(port.IsPort2());
    EXPECT_FALSE(port.IsPort3());
}
