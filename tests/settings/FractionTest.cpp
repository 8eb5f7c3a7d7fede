/*
 * Pins down that fractions of 16-bit terms compare by value, not by their stored terms, so
 * unreduced forms of one ratio count as equal. Sorting and duplicate removal rest on that rule,
 * with equality and ordering agreeing. The conversion to float is checked too: a default fraction
 * is 1, and a zero denominator gives 0 instead of infinity or NaN.
 */
#include "settings/Fraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

TFraction Make(uint16_t numerator, uint16_t denominator) {
    TFraction fraction;
    fraction.Set(numerator, denominator);
    return fraction;
}

}  // namespace

TEST(Fraction, ComparesRatiosExactlyWithoutNormalising) {
    EXPECT_TRUE(Make(1, 1) == Make(2, 2));
    EXPECT_TRUE(Make(3, 2) == Make(6, 4));
    EXPECT_TRUE(Make(1, 2) < Make(2, 3));
    EXPECT_FALSE(Make(2, 3) < Make(1, 2));
    EXPECT_FALSE(Make(3, 2) < Make(6, 4));
    EXPECT_FALSE(Make(1, 2) == Make(2, 3));
    // Cross products of the largest terms do not overflow.
    EXPECT_TRUE(Make(65534, 65535) < Make(65535, 65535));
    EXPECT_TRUE(Make(65535, 65535) == Make(1, 1));
}

TEST(Fraction, SortsAndDropsDuplicatesLikeTheGainTables) {
    std::vector<TFraction> gains = {Make(3, 2), Make(1, 2), Make(2, 1), Make(6, 4), Make(2, 3)};
    std::sort(gains.begin(), gains.end());
    // std::unique drops adjacent equals only, so the sort must come first: it brings 3/2 and 6/4
    // together, and five entries become four.
    gains.erase(std::unique(gains.begin(), gains.end()), gains.end());
    std::vector<float> asFloats;
    for (const TFraction& gain : gains) {
        asFloats.push_back(gain.ToFloat());
    }
    EXPECT_EQ(asFloats, (std::vector<float>{0.5f, 2.0f / 3.0f, 1.5f, 2.0f}));
}

TEST(Fraction, ConvertsToTheNearestFloat) {
    EXPECT_EQ(TFraction().ToFloat(), 1.0f);
    EXPECT_EQ(Make(12, 5).ToFloat(), 2.4f);
    EXPECT_EQ(Make(0, 7).ToFloat(), 0.0f);
}

TEST(Fraction, ZeroDenominatorConvertsToZero) {
    EXPECT_EQ(Make(5, 0).ToFloat(), 0.0f);
    EXPECT_EQ(Make(0, 0).ToFloat(), 0.0f);
}
