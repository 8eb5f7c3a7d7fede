// Keeps the SDK clock from running ahead of the frames a simulated camera owes.
#pragma once

#include <cstdint>

#include "util/Clock.h"

namespace OrvelSim {

// While a series runs, the SDK clock stops a little past the due time of the frame the camera
// is making, until the camera has made it: a machine too busy to make frames in time slows the
// camera's clock instead of losing frames or running out the host's time-outs. A camera that
// keeps up never reaches the limit, so on an idle machine nothing changes. While the camera
// waits for the host (a trigger, room to send), it holds nothing; a USB camera's unread
// transfers hold the clock of their own (UnreadTransferClockHold), and a PCI card keeps the
// last frame owed until the host, done with the series, stops it.
class FrameClockGovernor {
public:
    // How far past a frame's due time the clock may run while the frame is being made: less
    // than the host's grace for a late transfer, and enough that a camera that fell behind
    // makes its frames back to back.
    static constexpr uint64_t kLeewayMicroseconds = 1'000'000;

    // The frame due at `dueMicroseconds` of SDK time is owed.
    void Owe(uint64_t dueMicroseconds) { mLimit.HoldAt(dueMicroseconds + kLeewayMicroseconds); }
    // The clock stops at `sdkMicroseconds` until the next Owe or Release: the camera does work of
    // the simulator's own (reading its program) that takes none of the camera's time.
    void HoldAt(uint64_t sdkMicroseconds) { mLimit.HoldAt(sdkMicroseconds); }
    // Nothing is owed until the next Owe.
    void Release() { mLimit.Release(); }

private:
    OrvelUtility::SdkClockLimit mLimit;
};

}  // namespace OrvelSim
