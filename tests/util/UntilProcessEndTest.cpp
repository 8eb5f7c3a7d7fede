// Objects held until the process ends: an unload destroys them newest first, as static objects
// go, and a use after that builds the object anew instead of reaching freed memory.
#include "util/UntilProcessEnd.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int>& DestroyedMarks() {
    static std::vector<int> marks;
    return marks;
}

template <int Mark>
struct TMarked {
    int value = Mark;
    ~TMarked() { DestroyedMarks().push_back(Mark); }
};

template <int Mark>
TMarked<Mark>& Held() {
    static OrvelUtility::TUntilProcessEnd<TMarked<Mark>> held;
    return held.Get();
}

TEST(UntilProcessEnd, UnloadDestroysTheNewestFirstAndAUseAfterItBuildsAnew) {
    DestroyedMarks().clear();
    Held<1>().value = 10;
    Held<2>().value = 20;
    Held<3>().value = 30;
    EXPECT_TRUE(DestroyedMarks().empty());

    OrvelUtility::DestroyUntilProcessEndObjects();
    EXPECT_EQ(DestroyedMarks(), (std::vector<int>{3, 2, 1}));

    // Made again at their next use, with nothing of the destroyed objects, and destroyed again
    // by the next unload, still newest first.
    DestroyedMarks().clear();
    EXPECT_EQ(Held<1>().value, 1);
    EXPECT_EQ(Held<3>().value, 3);
    OrvelUtility::DestroyUntilProcessEndObjects();
    EXPECT_EQ(DestroyedMarks(), (std::vector<int>{3, 1}));
    OrvelUtility::DestroyUntilProcessEndObjects();
    EXPECT_EQ(DestroyedMarks(), (std::vector<int>{3, 1}));
}

}  // namespace
