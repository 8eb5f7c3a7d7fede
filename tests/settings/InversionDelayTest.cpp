// Inversion-delay table: first delay of a speed wins, at most eight speeds, exact-key look-up.
#include "settings/InversionDelay.h"

#include <gtest/gtest.h>

TEST(InversionDelay, EmptyTableFindsNothingButHoldsTheKeyZero) {
    TInversionDelay table;
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find(1.0f), 0);
    EXPECT_EQ(table.Find(0.0f), 0);
    EXPECT_TRUE(table.Contains(0.0f));
    EXPECT_FALSE(table.Contains(1.0f));

    table.Add(0.0f, 9);
    EXPECT_EQ(table.GetCount(), 0) << "a speed of 0 is never added";
    EXPECT_EQ(table.Find(0.0f), 0);
}

TEST(InversionDelay, RepeatedSpeedKeepsItsFirstDelay) {
    TInversionDelay table;
    table.Add(1.0f, 5);
    table.Add(3.0f, 7);
    table.Add(1.0f, 9);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Find(1.0f), 5);
    EXPECT_EQ(table.Find(3.0f), 7);
    EXPECT_EQ(table.Find(1.0001f), 0) << "keys match exactly";
}

TEST(InversionDelay, NinthSpeedIsDropped) {
    TInversionDelay table;
    for (int i = 1; i <= TInversionDelay::kCapacity; ++i) {
        table.Add(static_cast<float>(i) / 2.0f, i * 10);
    }
    ASSERT_EQ(table.GetCount(), 8);
    table.Add(100.0f, 1);
    EXPECT_EQ(table.GetCount(), 8);
    EXPECT_FALSE(table.Contains(100.0f));
    EXPECT_EQ(table.Find(100.0f), 0);
    for (int i = 1; i <= TInversionDelay::kCapacity; ++i) {
        EXPECT_EQ(table.Find(static_cast<float>(i) / 2.0f), i * 10) << i;
    }
    // Full, so every unused entry is gone and the key 0 is no longer held.
    EXPECT_FALSE(table.Contains(0.0f));
}
