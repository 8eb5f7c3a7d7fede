// Sets the SDK clock's time scale for one test and restores the earlier scale afterwards.
#pragma once

#include "util/Clock.h"

namespace OrvelTest {

// The SDK gives a USB transfer of frames five seconds of SDK time beyond the exposure before it
// counts the frames lost; the tests' thousandfold clock leaves a loaded machine's host threads
// 5 ms of real time for it. The simulated camera's clock governor does not hold the clock while
// the camera waits for the host to take a frame in, so USB acquisitions of large frames in tests
// run the clock at this scale instead.
inline constexpr double kUsbTransferTimeScale = 20.0;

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
