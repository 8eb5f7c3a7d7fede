// The hold on the SDK clock while a queued transfer waits for the host.
#include "sim/usb/UnreadTransferClockHold.h"

#include <utility>

#include "sim/system/SimulatorThread.h"

namespace OrvelSim {
namespace {

using OrvelUtility::SdkClock;

// The device tells no one when a transfer leaves, so the hold looks at this pace.
constexpr uint32_t kGonePollMs = 1;

}  // namespace

UnreadTransferClockHold::UnreadTransferClockHold(SimulatedUsbDevice& device, uint8_t endpoint)
    : mDevice(device), mEndpoint(endpoint) {
    mThread = StartSimulatorThread([this] { Run(); });
}

UnreadTransferClockHold::~UnreadTransferClockHold() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    mThread.join();
}

// The hold starts here, on the camera's thread, not when the hold's own thread next runs: on a
// loaded machine that thread is held back like the host's.
void UnreadTransferClockHold::Queue(std::vector<uint8_t> transfer) {
    {
        std::lock_guard lock(mMutex);
        const uint64_t queuedMicroseconds = SdkClock::Microseconds();
        const uint64_t place = mDevice.QueueIn(mEndpoint, std::move(transfer));
        if (!mDevice.IsConnected()) {
            return;
        }
        if (!mHostReading) {
            if (mDevice.InTransfersGone(mEndpoint) <= mGoneWhenReadingStopped) {
                return;
            }
            mHostReading = true;
        }
        mUnread.push_back({place, queuedMicroseconds});
        if (mUnread.size() == 1) {
            HoldForOldestLocked();
        }
    }
    mChanged.notify_all();
}

void UnreadTransferClockHold::FollowHost() {
    std::lock_guard lock(mMutex);
    FollowHostLocked();
}

void UnreadTransferClockHold::Run() {
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        if (mUnread.empty()) {
            mChanged.wait(lock, [this] { return mStopping || !mUnread.empty(); });
            continue;
        }
        SdkClock::WaitUntilRealTime(mChanged, lock, SdkClock::RealTimeDeadline(kGonePollMs),
                                    [this] { return mStopping; });
        FollowHostLocked();
    }
}

void UnreadTransferClockHold::FollowHostLocked() {
    const uint64_t gone = mDevice.InTransfersGone(mEndpoint);
    bool oldestGone = false;
    while (!mUnread.empty() && mUnread.front().place <= gone) {
        mUnread.pop_front();
        oldestGone = true;
    }
    if (mUnread.empty()) {
        mLimit.Release();
    } else if (oldestGone) {
        HoldForOldestLocked();
    } else if (SdkClock::RealTimeDeadline(0) >= mOldestBound) {
        mHostReading = false;
        mGoneWhenReadingStopped = gone;
        mUnread.clear();
        mLimit.Release();
    }
}

void UnreadTransferClockHold::HoldForOldestLocked() {
    mLimit.HoldAt(mUnread.front().queuedMicroseconds + kLeewayMicroseconds);
    mOldestBound = SdkClock::RealTimeDeadline(kRealTimeBoundMs);
}

}  // namespace OrvelSim
