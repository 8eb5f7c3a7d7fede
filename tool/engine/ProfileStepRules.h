// TProfileStepRules: how the point walk of a profile adapts its DAC step to the rise of the true
// gain, and how it judges each count against the previous one so that a run of falling points
// can be cut off the profile. Pure: the walk's state is passed in.
#pragma once

#include <cstdint>

class TProfileStepRules {
public:
    // Gain rises at or above this per point make the step shrink, below it grow.
    static constexpr double kRiseThreshold = 1.0;
    // The step is doubled only while below this.
    static constexpr int32_t kStepDoublingLimit = 400;
    // A count less than this below the previous one is still taken as rising.
    static constexpr double kFallingThreshold = 1.0;
    // More net falling points than this trim the profile.
    static constexpr int32_t kFallingPointLimit = 4;
    // Points removed from the profile's end when it is trimmed.
    static constexpr uint32_t kTrimmedPoints = 4;

    // The counts the walk carries from point to point (and from one range of a profile to the
    // next).
    struct TTrend {
        double mPreviousCount = 0.0;
        double mCurrentCount = 0.0;
        int32_t mFallingPoints = 0;
    };

    enum class TVerdict { kRising, kFalling, kTrim };

    // The step for the next point after a true-gain rise of `rise`: doubled below the threshold
    // while under the doubling limit, halved above it while above the initial step, else kept.
    static int32_t AdaptStep(double rise, int32_t step, int32_t initialStep);

    // Judges `count` against the trend and advances it. Rising takes one off the net falling
    // points (never below 0); falling adds one, and beyond the limit asks for a trim, leaving
    // the previous count as it was.
    static TVerdict JudgeCount(double count, TTrend& trend);
};
