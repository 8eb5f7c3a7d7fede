// The step and falling-point rules of the profile point walk on sequences of rises and counts.
#include "engine/ProfileStepRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Verdict = TProfileStepRules::TVerdict;

TEST(ProfileStepRules, TheStepGrowsOnSlowRisesAndShrinksOnFastOnesWithinItsBounds) {
    struct Case {
        double rise;
        int32_t step;
        int32_t initialStep;
        int32_t next;
    };
    const std::vector<Case> cases{
        {1.0, 100, 25, 100},   // a rise of exactly 1 keeps the step
        {0.99, 400, 25, 400},  // never doubled from the limit
        {0.99, 200, 25, 400}, {0.0, 25, 25, 50}, {-3.0, 1, 1, 2},  // a falling gain is a slow rise
        {1.01, 400, 25, 200}, {5.0, 25, 25, 25},  // never halved below the initial step
        {5.0, 50, 25, 25},    {5.0, 75, 25, 37},  // integer halving
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TProfileStepRules::AdaptStep(c.rise, c.step, c.initialStep), c.next)
            << "rise " << c.rise << " step " << c.step;
    }
}

TEST(ProfileStepRules, FromTwentyFiveTheStepClimbsToFourHundredAndFallsBack) {
    int32_t step = 25;
    std::vector<int32_t> steps;
    for (const double rise : {0.1, 0.1, 0.1, 0.1, 0.1, 9.0, 9.0, 9.0, 9.0, 9.0}) {
        step = TProfileStepRules::AdaptStep(rise, step, 25);
        steps.push_back(step);
    }
    EXPECT_EQ(steps, (std::vector<int32_t>{50, 100, 200, 400, 400, 200, 100, 50, 25, 25}));
}

// Each sequence starts from a fresh trend; the verdicts are those of its counts in order.
TEST(ProfileStepRules, FallingCountsAreCountedNetOfRisingOnesAndTheFifthNetOneTrims) {
    struct Case {
        const char* what;
        std::vector<double> counts;
        std::vector<Verdict> verdicts;
        int32_t falling;
    };
    const Verdict r = Verdict::kRising;
    const Verdict f = Verdict::kFalling;
    const Verdict t = Verdict::kTrim;
    const std::vector<Case> cases{
        {"rising", {10.0, 20.0, 30.0}, {r, r, r}, 0},
        {"five falling in a row", {100.0, 90.0, 80.0, 70.0, 60.0, 50.0}, {r, f, f, f, f, t}, 5},
        {"within 1.0 below is rising",
         {100.0, 99.1, 98.2, 97.3, 96.4, 95.5},
         {r, r, r, r, r, r},
         0},
        {"exactly 1.0 below is falling", {100.0, 99.0}, {r, f}, 1},
        {"interleaved: only a net excess trims",
         {100.0, 90.0, 95.0, 85.0, 90.0, 80.0, 70.0, 60.0, 50.0},
         {r, f, r, f, r, f, f, f, f},
         4},
        {"never below 0",
         {10.0, 20.0, 30.0, 40.0, 30.0, 20.0, 10.0, 0.0, -10.0},
         {r, r, r, r, f, f, f, f, t},
         5},
    };
    for (const Case& c : cases) {
        TProfileStepRules::TTrend trend;
        std::vector<Verdict> verdicts;
        for (const double count : c.counts) {
            verdicts.push_back(TProfileStepRules::JudgeCount(count, trend));
        }
        EXPECT_EQ(verdicts, c.verdicts) << c.what;
        EXPECT_EQ(trend.mFallingPoints, c.falling) << c.what;
    }
}

TEST(ProfileStepRules, ATrimLeavesThePreviousCountAtTheLastRecordedPoint) {
    TProfileStepRules::TTrend trend;
    for (const double count : {100.0, 90.0, 80.0, 70.0, 60.0}) {
        TProfileStepRules::JudgeCount(count, trend);
    }
    EXPECT_EQ(TProfileStepRules::JudgeCount(50.0, trend), Verdict::kTrim);
    EXPECT_EQ(trend.mPreviousCount, 60.0);
    EXPECT_EQ(trend.mCurrentCount, 50.0);
}

}  // namespace
