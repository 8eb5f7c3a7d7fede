// Keeps the SDK clock from running out the host's grace for a transfer it has not read yet.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/usb/SimulatedUsbDevice.h"
#include "util/Clock.h"

namespace OrvelSim {

// While a transfer the camera queued on an in pipe is unread, the SDK clock stops a little past
// the moment it was queued: a host thread that load holds back finds its grace for the transfer
// (five seconds of SDK time) still running, where the clock would otherwise run it out in a few
// milliseconds of real time. A host that really stops reading (a test that never reads) must not
// freeze the clock: once a transfer stayed unread for kRealTimeBoundMs of real time the hold
// lifts, and no transfer holds the clock again until one leaves the pipe (a read or a clear).
// A device off the bus holds no one's time: what it had queued is gone with the cable, and what
// it queues meanwhile no host can read.
class UnreadTransferClockHold {
public:
    // How far past a transfer's queueing the clock may run while it is unread: well within the
    // host's grace.
    static constexpr uint64_t kLeewayMicroseconds = 1'000'000;
    // Real time a host may leave a transfer unread before it counts as no longer reading.
    static constexpr uint32_t kRealTimeBoundMs = 5000;

    // `device` outlives the hold.
    UnreadTransferClockHold(SimulatedUsbDevice& device, uint8_t endpoint);
    ~UnreadTransferClockHold();
    UnreadTransferClockHold(const UnreadTransferClockHold&) = delete;
    UnreadTransferClockHold& operator=(const UnreadTransferClockHold&) = delete;

    // Queues `transfer` on the endpoint and holds the clock, from this moment, until the host has
    // taken it in.
    void Queue(std::vector<uint8_t> transfer);
    // Looks at once at the transfers that left the pipe, as the hold's own thread does at its
    // pace: called when the device leaves the bus, so that the hold lifts with it.
    void FollowHost();

private:
    struct UnreadTransfer {
        uint64_t place = 0;  // among the endpoint's transfers, as the device counts them
        uint64_t queuedMicroseconds = 0;
    };

    void Run();
    // Drops the transfers the host took in and holds the clock for the oldest one left, or lifts
    // the hold when that one outstayed the bound.
    void FollowHostLocked();
    void HoldForOldestLocked();

    SimulatedUsbDevice& mDevice;
    const uint8_t mEndpoint;
    OrvelUtility::SdkClockLimit mLimit;
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Oldest first; the clock is held for the first.
    std::deque<UnreadTransfer> mUnread;
    OrvelUtility::SdkClock::RealClock::time_point mOldestBound;
    bool mHostReading = true;
    uint64_t mGoneWhenReadingStopped = 0;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace OrvelSim
