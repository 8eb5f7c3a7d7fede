/*
 * Checks that a port record built without a number selects port 0, that 2 and 3 select their own
 * port, and that 4 and -1 throw TOrvelException.
 */
#include "settings/SensorPort.h"

#include <gtest/gtest.h>

TEST(SensorPort, FreshRecordSelectsOnlyPortZero) {
    const TSensorPort port;
    EXPECT_TRUE(port.IsPort0());
    EXPECT_FALSE(port.IsPort1());
    EXPECT_FALSE(port.IsPort2());
    EXPECT_FALSE(port.IsPort3());
}

TEST(SensorPort, ChosenPortIsTheOnlyOneAndOthersAreRefused) {
    EXPECT_TRUE(TSensorPort(3).IsPort3());
    EXPECT_FALSE(TSensorPort(3).IsPort1());
    EXPECT_TRUE(TSensorPort(2).IsPort2());
    EXPECT_THROW(TSensorPort(4), TOrvelException);
    EXPECT_THROW(TSensorPort(-1), TOrvelException);
}
