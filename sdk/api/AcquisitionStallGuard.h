// Watches a running acquisition for frames that stopped coming (frames lost on the way, a head
// that no longer answers): without it such an acquisition would report "acquiring" for ever, and
// with no abort entry point only ShutDown would end it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "device/DeviceTables.h"
#include "util/Clock.h"

class TAcquisitionStallGuard {
public:
    // Frames may take this many of the acquisition's own cycles, plus the margin, before the
    // acquisition counts as stalled.
    static constexpr uint32_t kStallCycles = 4;
    static constexpr double kStallMarginSeconds = 10.0;
    // A margin also holds in real time, so that a machine that holds the host's threads back
    // (a fast SDK clock in tests, a loaded or instrumented build taking seconds over a large
    // frame the camera has already sent) never ends a healthy acquisition.
    static constexpr uint32_t kRealMarginMs = 30000;

    // Starts watching an acquisition that brings a frame or image at least every `cycleSeconds`
    // of SDK time. A cycle that is not finite or not positive is not watched.
    void Arm(double cycleSeconds);
    // Stops watching (acquisitions that wait for triggers have no bound of their own).
    void Disarm();
    // True when the guard is armed and `progress`, the camera's count of frames and images, has
    // not changed for the bound; a change restarts the count of time.
    bool IsStalled(const OrvelDevice::AcquisitionProgress& progress);

private:
    using RealTime = OrvelUtility::SdkClock::RealClock::time_point;

    std::mutex mMutex;
    bool mArmed = false;
    uint64_t mBoundMicroseconds = 0;
    uint64_t mLastChangeMicroseconds = 0;  // SDK time
    RealTime mLastChangeReal{};
    OrvelDevice::AcquisitionProgress mLastProgress;
};

// The guard of camera slot `slot` (below kCameraSlotCount).
TAcquisitionStallGuard& SlotStallGuard(std::size_t slot);
