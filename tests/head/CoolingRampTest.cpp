// The cooling rate control's step rule: toward the target by at most a step, straight down to
// the threshold from above it, and warming one step at a time until the cooler may go off.
#include <gtest/gtest.h>

#include "head/CoolingRamp.h"

namespace {

TEST(CoolingRamp, StepsFollowTheRule) {
    struct Case {
        int32_t requested;
        float current;
        int32_t target;
        bool off;
    };
    // Step 2, threshold 10.
    const Case cases[] = {
        {-60, 20.0f, 10, false},    // above the threshold: straight down to it
        {-60, 9.0f, 6, false},      // 9 - 2 - 0.5, truncated toward zero
        {-60, -58.5f, -60, false},  // within a step: the target itself
        {-60, -62.0f, -60, false},  {5, 9.0f, 6, false},  // cooling below the threshold
        {0, -10.0f, -7, false},  // warming: -10 + 2 + 0.5 truncated toward zero
        {15, 9.0f, 15, false},   // warming past the threshold: the target stays
        {-999, -50.0f, -48, false}, {-999, 8.5f, -999, true},
        {-999, 8.0f, -999, true},  // exactly the threshold
    };
    for (const Case& c : cases) {
        const TCoolingRampStep step = NextCoolingRampStep(c.requested, c.current, 2.0f, 10);
        EXPECT_EQ(step.target, c.target) << c.requested << " from " << c.current;
        EXPECT_EQ(step.switchOff, c.off) << c.requested << " from " << c.current;
    }
}

}  // namespace
