/*
 * Exercises a list with room for three integers that drops the entry used longest ago when a
 * fourth arrives. Contents are checked through lookups, and a successful lookup counts as a use,
 * so checking also changes the order.
 */
#include "util/RecentlyUsedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Keys = OrvelUtility::RecentlyUsedList<int, 3>;

// The keys of `wanted` the list still holds, each found (and so used) in turn.
std::vector<int> Kept(Keys& list, const std::vector<int>& wanted) {
    std::vector<int> kept;
    for (const int key : wanted) {
        if (const int* const found = list.Find([key](int entry) { return entry == key; })) {
            kept.push_back(*found);
        }
    }
    return kept;
}

}  // namespace

TEST(RecentlyUsedList, TheEntryUsedLongestAgoGivesWay) {
    struct Case {
        const char* name;
        std::vector<int> usedBeforeTheFourth;  // after adding 1, 2, 3 in that order
        std::vector<int> kept;                 // after adding 4
        int gone;
    };
    const Case cases[] = {
        {"none used: the first added goes", {}, {2, 3, 4}, 1},
        {"the first used again: the second goes", {1}, {1, 3, 4}, 2},
        {"all used, the last one first", {3, 2, 1}, {1, 2, 4}, 3},
        {"a missing key changes nothing", {7}, {2, 3, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keys list;
        for (const int key : {1, 2, 3}) {
            EXPECT_EQ(list.Add(key), key);
        }
        // Called only for its effect on the order: looking up 3, 2, 1 leaves 3 as the entry used
        // longest ago, so adding 4 drops 3.
        Kept(list, c.usedBeforeTheFourth);
        list.Add(4);
        EXPECT_EQ(Kept(list, c.kept), c.kept);
        EXPECT_TRUE(Kept(list, {c.gone}).empty());
    }
}

TEST(RecentlyUsedList, RemovedEntriesLeaveRoomWithoutEvictingOthers) {
    Keys list;
    for (const int key : {1, 2, 3}) {
        list.Add(key);
    }
    // With 2 gone only two of the three places are taken, so adding 4 must keep 1 although it is
    // the oldest.
    list.RemoveIf([](int entry) { return entry == 2; });
    list.Add(4);
    EXPECT_EQ(Kept(list, {1, 2, 3, 4}), (std::vector<int>{1, 3, 4}));
}
