// The progress values the engine stores and the 100 ms display of them.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "FrontEndFixture.h"

namespace UiTest {
namespace {

using ProgressReportingTest = FrontEndTest;

// The timer slot is called by hand after each store, so no real timer has to elapse. As a
// uint32_t, -1 becomes 4294967295 and is expected to show as 100, just as 150 is.
TEST_F(ProgressReportingTest, PercentsAreClampedUnsignedAndEachLevelKeepsToItsBar) {
    struct {
        uint32_t main;
        int shown;
    } const cases[] = {{150, 100}, {static_cast<uint32_t>(-1), 100}, {42, 42}, {0, 0}};
    for (const auto& c : cases) {
        mWindow->SetMainProgress(c.main);
        mWindow->busyAnimationTimerTimer();
        EXPECT_EQ(mWindow->progressLevel2->value(), c.shown) << c.main;
    }
    // No main percent is stored between this reading and the next tick, so the overall bar has to
    // stand still while the sub percent reaches level 3.
    const int overall = mWindow->progressLevel1->value();
    mWindow->SetSubProgress(37);
    mWindow->busyAnimationTimerTimer();
    EXPECT_EQ(mWindow->progressLevel3->value(), 37);
    EXPECT_EQ(mWindow->progressLevel1->value(), overall);
}

// Seconds are cut down to a multiple of five, not rounded: 64 s is 1 min 4 s and shows 0 sec, 59 s
// shows 55. Minutes are not carried into hours, so 3725 s gives 62 min 5 sec. The largest value,
// 4294967295, is 71582788 minutes and 15 seconds.
TEST_F(ProgressReportingTest, TimeLeftShowsMinutesAndSecondsCutToFive) {
    struct {
        uint32_t seconds;
        const char* text;
    } const cases[] = {{125, "2 min 5 sec"},   {59, "0 min 55 sec"},
                       {3600, "60 min 0 sec"}, {61, "1 min 0 sec"},
                       {0, "0 min 0 sec"},     {64, "1 min 0 sec"},
                       {3725, "62 min 5 sec"}, {58, "0 min 55 sec"},
                       {57, "0 min 55 sec"},   {static_cast<uint32_t>(-1), "71582788 min 15 sec"}};
    for (const auto& c : cases) {
        mWindow->SetTimeLeft(c.seconds);
        mWindow->busyAnimationTimerTimer();
        EXPECT_EQ(mWindow->lbl_approxTimeLeft->text().toStdString(), c.text) << c.seconds;
    }
}

TEST_F(ProgressReportingTest, TaskTextIsTheNumberedPrefix) {
    EXPECT_EQ(TBrixelFrontEnd::GetTaskText(1, 4), "Task 1 of 4: ");
    EXPECT_EQ(TBrixelFrontEnd::GetTaskText(3, 4), "Task 3 of 4: ");
}

// The tick works out the overall value before it takes over the new main percent. The first tick
// therefore still uses the old 1, and the second uses 80 / 4 = 20. The stored 40 is replaced
// before any tick and leaves no trace.
TEST_F(ProgressReportingTest, OverallUsesTheMainPercentLastShown) {
    mWindow->SetMainProgress(40);
    mWindow->SetMainProgress(80);
    mWindow->busyAnimationTimerTimer();
    EXPECT_EQ(mWindow->progressLevel2->value(), 80);
    EXPECT_EQ(mWindow->progressLevel1->value(), 0) << "shown main was 1, 1/4 truncates to 0";
    mWindow->SetMainProgress(80);
    mWindow->busyAnimationTimerTimer();
    EXPECT_EQ(mWindow->progressLevel1->value(), 20);
}

}  // namespace
}  // namespace UiTest
