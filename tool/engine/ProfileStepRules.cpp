/*
 * Decides, for a walk over measured points, how far the next step goes and whether the latest
 * count continues the climb, falls, or ends a run of falls that should be cut off. The two
 * decisions are independent, and what must survive between points lives in the caller's trend.
 */
#include "engine/ProfileStepRules.h"

#include <cmath>

int32_t TProfileStepRules::AdaptStep(double rise, int32_t step, int32_t initialStep) {
    // A rise of exactly 1.0 meets neither test and keeps the step.
    if (rise < kRiseThreshold && step < kStepDoublingLimit) {
        return step * 2;
    }
    if (rise > kRiseThreshold && step > initialStep) {
        return step / 2;
    }
    return step;
}

TProfileStepRules::TVerdict TProfileStepRules::JudgeCount(double count, TTrend& trend) {
    trend.mCurrentCount = count;
    // Moving the previous count along makes the next test see a rise: 100 to 99.5 is rising, 100
    // to 99 is falling.
    if (std::fabs(trend.mCurrentCount - trend.mPreviousCount) < kFallingThreshold) {
        trend.mPreviousCount = trend.mCurrentCount;
    }
    if (trend.mPreviousCount <= trend.mCurrentCount) {
        if (trend.mFallingPoints > 0) {
            --trend.mFallingPoints;
        }
        trend.mPreviousCount = trend.mCurrentCount;
        return TVerdict::kRising;
    }
    ++trend.mFallingPoints;
    if (trend.mFallingPoints > kFallingPointLimit) {
        return TVerdict::kTrim;
    }
    trend.mPreviousCount = trend.mCurrentCount;
    return TVerdict::kFalling;
}
