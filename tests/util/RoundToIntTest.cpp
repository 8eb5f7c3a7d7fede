/*
 * Checks rounding of doubles to 32-bit integers, first on chosen ties and both ends of the range,
 * then against the standard library on random values.
 */
#include "util/RoundToInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST(RoundToInt, RoundsToNearestWithTiesToEven) {
    struct Case {
        double value;
        int32_t expected;
    };
    const Case cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-1.5, -2},
        {-2.5, -2},
        {0.49999999, 0},
        {-0.4, 0},
        {-0.6, -1},
        {1000000000.5, 1000000000},
        {2147483647.0, 2147483647},
        {-2147483648.0, INT32_MIN},
        {2147483646.7, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundToInt(c.value), c.expected) << c.value;
    }
}

TEST(RoundToInt, AgreesWithTheLibraryRoundingAcrossTheRange) {
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 generator(20240517);
    std::uniform_real_distribution<double> values(-2147483648.0, 2147483647.0);
    for (int i = 0; i < 100000; ++i) {
        const double value = values(generator);
        // nearbyint follows the current rounding mode, by default nearest with ties to even.
        ASSERT_EQ(RoundToInt(value), static_cast<int32_t>(std::nearbyint(value))) << value;
    }
}
