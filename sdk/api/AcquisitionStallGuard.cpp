// The stall guards of the camera slots.
#include "api/AcquisitionStallGuard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "api/CameraSlots.h"
#include "util/UntilProcessEnd.h"

using OrvelUtility::SdkClock;

void TAcquisitionStallGuard::Arm(double cycleSeconds) {
    std::lock_guard lock(mMutex);
    // A rejected cycle also switches off a watch left from an earlier acquisition, since the flag
    // is overwritten before the return.
    mArmed = std::isfinite(cycleSeconds) && cycleSeconds > 0.0;
    if (!mArmed) {
        return;
    }
    // In microseconds: a 0.5 s cycle gives (4 * 0.5 + 10) * 1e6 = 12,000,000.
    const double bound = (kStallCycles * cycleSeconds + kStallMarginSeconds) * 1e6;
    // Converting a double beyond the range of uint64_t is undefined, so huge cycles are capped
    // first.
    constexpr auto kLongest = static_cast<double>(std::numeric_limits<uint64_t>::max() / 2);
    mBoundMicroseconds = static_cast<uint64_t>(std::min(bound, kLongest));
    mLastChangeMicroseconds = SdkClock::Microseconds();
    mLastChangeReal = SdkClock::RealClock::now();
    mLastProgress = {};
}

void TAcquisitionStallGuard::Disarm() {
    std::lock_guard lock(mMutex);
    mArmed = false;
}

bool TAcquisitionStallGuard::IsStalled(const OrvelDevice::AcquisitionProgress& progress) {
    std::lock_guard lock(mMutex);
    if (!mArmed) {
        return false;
    }
    const uint64_t now = SdkClock::Microseconds();
    const RealTime nowReal = SdkClock::RealClock::now();
    // Any difference counts, a lower count included, and time runs from the call that notices it.
    if (progress.imagesCompleted != mLastProgress.imagesCompleted ||
        progress.framesIntoImage != mLastProgress.framesIntoImage) {
        mLastProgress = progress;
        mLastChangeMicroseconds = now;
        mLastChangeReal = nowReal;
        return false;
    }
    // Both clocks must pass their limits: with that 0.5 s cycle, over 12 s of SDK time and over 30
    // s of real time.
    return now - mLastChangeMicroseconds > mBoundMicroseconds &&
           nowReal - mLastChangeReal > std::chrono::milliseconds(kRealMarginMs);
}

TAcquisitionStallGuard& SlotStallGuard(std::size_t slot) {
    static OrvelUtility::TUntilProcessEnd<std::array<TAcquisitionStallGuard, kCameraSlotCount>>
        guards;
    // at() throws std::out_of_range for a slot past the array.
    return guards.Get().at(slot);
}
