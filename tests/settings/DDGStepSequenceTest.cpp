// Step laws of gate-step series: activity, cumulative steps of hand-computed series, the caps at
// the ends of the 64-bit range, and the tolerant equality.
#include "settings/DDGStepSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
constexpr int64_t kSmallest = std::numeric_limits<int64_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TDDGStepSequence Sequence(int32_t mode, double first, double second) {
    TDDGStepSequence sequence;
    EXPECT_TRUE(sequence.SetCoefficients(mode, first, second));
    EXPECT_TRUE(sequence.SetMode(mode));
    return sequence;
}

struct StepCase {
    int32_t mode;
    double first;
    double second;
    uint32_t frame;
    int64_t expected;
};

}  // namespace

TEST(DDGStepSequence, NewSequenceIsOffAndNeverSteps) {
    const TDDGStepSequence sequence;
    EXPECT_EQ(sequence.GetMode(), TDDGStepSequence::kModeOff);
    EXPECT_FALSE(sequence.IsActive());
    for (uint32_t frame : {0u, 1u, 2u, 1000u}) {
        EXPECT_EQ(sequence.GetCumulativeStep(frame), 0) << frame;
    }
    double first = -7.0;
    double second = -8.0;
    sequence.GetCoefficients(TDDGStepSequence::kModeOff, first, second);
    EXPECT_EQ(first, -7.0);
    EXPECT_EQ(second, -8.0);
}

TEST(DDGStepSequence, CumulativeStepsFollowEachLaw) {
    const StepCase cases[] = {
        // Constant: 1000 per frame after the first.
        {0, 1000, 0, 1, 0},
        {0, 1000, 0, 2, 1000},
        {0, 1000, 0, 4, 3000},
        {0, -0.5, 0, 4, -1},  // -1.5 truncated toward zero
        // Linear: steps 110, 120, 130.
        {3, 100, 10, 2, 110},
        {3, 100, 10, 3, 230},
        {3, 100, 10, 4, 360},
        {3, 0, 5, 2, 5},
        {3, 0, 5, 3, 15},
        // Exponential: c2 = 0 steps like the constant law; e + e^2 + e^3 = 30.19.
        {1, 1000, 0, 4, 3000},
        {1, 1, 1, 4, 30},
        // Logarithmic: ln 1 = 0, then 1000 ln 2 = 693.1, then + 1000 ln 3 = 1791.8.
        {2, 1000, 1, 2, 0},
        {2, 1000, 1, 3, 693},
        {2, 1000, 1, 4, 1791},
        // Frame 0 steps in no law.
        {0, 1000, 0, 0, 0},
        {1, 1000, 1, 0, 0},
        {2, 1000, 2, 0, 0},
        {3, 1000, 1, 0, 0},
    };
    for (const StepCase& c : cases) {
        const TDDGStepSequence sequence = Sequence(c.mode, c.first, c.second);
        EXPECT_EQ(sequence.GetCumulativeStep(c.frame), c.expected)
            << "mode " << c.mode << " (" << c.first << ", " << c.second << ") frame " << c.frame;
    }
}

TEST(DDGStepSequence, SumsOutsideSixtyFourBitsSaturateInsteadOfWrapping) {
    const double twoToThe62 = 4611686018427387904.0;
    const StepCase cases[] = {
        {0, twoToThe62, 0, 2, 4611686018427387904},
        // 2^63 exactly: one past the largest time, which must not wrap to -2^63.
        {0, twoToThe62, 0, 3, kLargest},
        {0, twoToThe62, 0, 100, kLargest},
        {1, 1, 1000, 2, kLargest},   // e^1000 overflows
        {2, 1000, 0, 2, kSmallest},  // 1000 ln 0 is minus infinity
        {2, -1000, 0, 2, kLargest},
        {2, 1, -1, 2, kSmallest},  // ln(-1) is not a number
        {0, -1e19, 0, 2, kSmallest},
        {0, -9223372036854775808.0, 0, 2, kSmallest},
        // Steps 1.1e19, -4e18, -1.9e19: the cap at the first step holds for later frames.
        {3, 2.6e19, -1.5e19, 2, kLargest},
        {3, 2.6e19, -1.5e19, 4, kLargest},
    };
    for (const StepCase& c : cases) {
        const TDDGStepSequence sequence = Sequence(c.mode, c.first, c.second);
        EXPECT_EQ(sequence.GetCumulativeStep(c.frame), c.expected)
            << "mode " << c.mode << " (" << c.first << ", " << c.second << ") frame " << c.frame;
    }
}

TEST(DDGStepSequence, ActiveOnlyWhenTheCurrentLawHasACoefficientThatSteps) {
    const struct {
        int32_t mode;
        double first;
        double second;
        bool active;
    } cases[] = {
        {0, 0, 5, false},     {0, 1000, 0, true}, {1, 0, 2, false}, {1, kNaN, 0, true},
        {2, 1e-300, 0, true}, {3, 0, 0, false},   {3, 0, 5, true},  {3, 5, 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sequence(c.mode, c.first, c.second).IsActive(), c.active)
            << "mode " << c.mode << " (" << c.first << ", " << c.second << ")";
    }

    // Coefficients kept for a law do not make the sequence step while it is off.
    TDDGStepSequence off = Sequence(0, 1000, 0);
    ASSERT_TRUE(off.SetMode(TDDGStepSequence::kModeOff));
    EXPECT_FALSE(off.IsActive());
    EXPECT_EQ(off.GetCumulativeStep(5), 0);
}

TEST(DDGStepSequence, EachLawKeepsItsOwnCoefficientPair) {
    TDDGStepSequence sequence = Sequence(3, 100, 10);
    ASSERT_TRUE(sequence.SetCoefficients(0, 7, 8));
    ASSERT_TRUE(sequence.SetMode(0));
    EXPECT_EQ(sequence.GetCumulativeStep(2), 7);

    double first = 0;
    double second = 0;
    sequence.GetCoefficients(3, first, second);
    EXPECT_EQ(first, 100);
    EXPECT_EQ(second, 10);
}

TEST(DDGStepSequence, UnknownModesAreRefused) {
    TDDGStepSequence sequence = Sequence(3, 100, 10);
    for (int32_t mode : {-1, 4, 99, 101}) {
        EXPECT_FALSE(sequence.SetMode(mode)) << mode;
        EXPECT_FALSE(sequence.SetCoefficients(mode, 1, 1)) << mode;
        double first = -1;
        double second = -1;
        sequence.GetCoefficients(mode, first, second);
        EXPECT_EQ(first, -1) << mode;
        EXPECT_EQ(second, -1) << mode;
    }
    EXPECT_FALSE(sequence.SetCoefficients(TDDGStepSequence::kModeOff, 1, 1));
    EXPECT_EQ(sequence.GetMode(), 3);
    EXPECT_EQ(sequence.GetCumulativeStep(2), 110);
}

TEST(DDGStepSequence, EqualityComparesModeAndEveryPairWithinTolerance) {
    const TDDGStepSequence base = Sequence(3, 100, 10);

    TDDGStepSequence copy;
    copy = base;
    EXPECT_TRUE(copy == base);

    TDDGStepSequence otherPair = base;
    ASSERT_TRUE(otherPair.SetCoefficients(1, 5, 0));
    EXPECT_TRUE(otherPair != base);

    TDDGStepSequence otherMode = base;
    ASSERT_TRUE(otherMode.SetMode(TDDGStepSequence::kModeOff));
    EXPECT_TRUE(otherMode != base);

    const struct {
        double mine;
        double theirs;
        bool equal;
    } cases[] = {
        {1.0, 1.0 + 1e-13, true},
        {1.0, 1.0 + 1e-11, false},
        {1e-3, 0.0, false},  // relative to zero: infinitely far
        {0.0, 1e-13, true},  // from zero: absolute
        {1e-13, 0.0, false},
        {kNaN, 5.0, true},  // a difference that is not a number is no difference
    };
    for (const auto& c : cases) {
        const TDDGStepSequence mine = Sequence(0, c.mine, 0);
        const TDDGStepSequence theirs = Sequence(0, c.theirs, 0);
        EXPECT_EQ(mine == theirs, c.equal) << c.mine << " against " << c.theirs;
        EXPECT_EQ(mine != theirs, !c.equal) << c.mine << " against " << c.theirs;
    }
}

// Walking a series frame by frame gives each frame's cumulative step, saturation included.
TEST(DDGStepSequence, WalkerGivesTheCumulativeStepOfEachFrameInTurn) {
    struct WalkCase {
        TDDGStepSequence sequence;
        std::vector<int64_t> frames;  // frames 1, 2, ...
    };
    const WalkCase cases[] = {
        {Sequence(0, 1.5, 0), {0, 1, 3, 4, 6}},
        {Sequence(3, 10, 1), {0, 11, 23, 36}},
        {Sequence(3, 2.6e19, -1.5e19), {0, kLargest, kLargest, kLargest}},
        {Sequence(2, 1, -1), {0, kSmallest, kSmallest}},
        {TDDGStepSequence{}, {0, 0, 0}},
    };
    for (const WalkCase& c : cases) {
        TDDGCumulativeSteps walker(c.sequence);
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(walker.Next(), c.frames[i]) << "frame " << i + 1;
            EXPECT_EQ(c.sequence.GetCumulativeStep(static_cast<uint32_t>(i + 1)), c.frames[i]);
        }
    }
}
