// Sets the SDK clock's time scale for one test and restores the earlier scale afterwards.
#pragma once

#include "util/Clock.h"

namespace OrvelTest {

class ScopedTimeScale {
public:
    explicit ScopedTimeScale(double scale) : mPrevious(OrvelUtility::SdkClock::TimeScale()) {
        OrvelUtility::SdkClock::SetTimeScale(scale);
    }
    ~ScopedTimeScale() { OrvelUtility::SdkClock::SetTimeScale(mPrevious); }
    ScopedTimeScale(const ScopedTimeScale&) = delete;
    ScopedTimeScale& operator=(const ScopedTimeScale&) = delete;

private:
    double mPrevious;
};

}  // namespace OrvelTest
