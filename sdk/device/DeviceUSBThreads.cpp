// The USB camera device's threads: the read thread (status pipe and read step), the
// end-of-exposure poll, the two monitors (link check, front-end register) and the event handler
// they raise events for; started once after opening and ended by the destructor.
#include <string>

#include "device/CypressCombo.h"
#include "device/DeviceUSB.h"
#include "device/DeviceUSBTrace.h"
#include "util/Clock.h"

using OrvelDevice::USBEvent::kFramesReady;
using OrvelDevice::USBEvent::kHeadError;

namespace {

constexpr int32_t kTimeCriticalPriority = 3;
constexpr int32_t kNormalPriority = 0;
constexpr uint32_t kMonitorPauseMs = 25;
// The read thread's pauses: while the link is down (the link check brings it back), and after a
// status read that brought nothing, so that a pipe that fails at once never makes it spin.
constexpr uint32_t kLinkLostPauseMs = 25;
constexpr uint32_t kIdlePollPauseMs = 1;
// Each thread is expected to end within this time once asked; it is waited for all the same,
// since it uses the device.
constexpr uint32_t kThreadEndWaitMs = 10000;
// A thread that may wait in a transfer is looked at this often while its transfers are ended: a
// transfer it started just after an ending is ended by the next.
constexpr uint32_t kTransferEndingPauseMs = 25;

// The handle's new reads are refused while it lives: a thread that chose to read before the stop
// began, and is held back until after the stop's last end of the transfers in flight, would
// otherwise leave a read behind it, which on a back end whose frame reads have no time-out waits
// for data the stopped camera never sends, and the join with it.
class TNewReadsRefused {
public:
    explicit TNewReadsRefused(int32_t handle) : mHandle(handle) {
        CypressCombo::GetInstance().RefuseNewReads(mHandle, true);
    }
    ~TNewReadsRefused() { CypressCombo::GetInstance().RefuseNewReads(mHandle, false); }
    TNewReadsRefused(const TNewReadsRefused&) = delete;
    TNewReadsRefused& operator=(const TNewReadsRefused&) = delete;

private:
    const int32_t mHandle;
};

void JoinThread(OrvelUtility::TStartedThread& thread, const char* name) {
    if (!thread.mThread.joinable()) {
        return;
    }
    if (thread.mExitState && !thread.mExitState->Wait(kThreadEndWaitMs)) {
        OrvelUsb::TraceVerbose("DeviceUSB",
                               [&] { return std::string("Thread still running: ") + name; });
    }
    thread.mThread.join();
}

}  // namespace

// The status and end-of-exposure reads wait for data up to the bulk time-out (5 s and more):
// their transfers in flight are ended, as a release of the interface ends them, until the thread
// has left, so that stopping costs no time-out.
void DeviceUSB::JoinTransferThread(OrvelUtility::TStartedThread& thread, const char* name) {
    if (thread.mThread.joinable() && thread.mExitState) {
        CypressCombo& facade = CypressCombo::GetInstance();
        for (uint32_t waitedMs = 0; waitedMs < kThreadEndWaitMs;
             waitedMs += kTransferEndingPauseMs) {
            facade.EndTransfersInFlight(mUsbHandle);
            if (thread.mExitState->Wait(kTransferEndingPauseMs)) {
                break;
            }
        }
    }
    JoinThread(thread, name);
}

void DeviceUSB::StartEventThread() {
    if (mEventHandler) {
        return;
    }
    // Anew after StopEventThread: the threads run until asked again.
    mKeepRunning = true;
    mThreadsStopping.Reset();
    mPollWakeEvent->Reset();
    OrvelDevice::IUSBEventHandlerDevice& handlerSide = *this;
    mEventHandler = std::make_unique<OrvelDevice::TUSBEventHandler>(CameraIndex(), handlerSide,
                                                                    mHeadController);
    mReadThread = OrvelUtility::StartThread([this] { RunReadThread(); }, kTimeCriticalPriority);
    mExposurePollThread =
        OrvelUtility::StartThread([this] { RunExposurePollThread(); }, kTimeCriticalPriority);
    mEventHandler->Start();
    mLinkCheckThread = OrvelUtility::StartThread([this] { RunLinkCheckThread(); }, kNormalPriority);
    mFrontEndThread = OrvelUtility::StartThread([this] { RunFrontEndThread(); }, kNormalPriority);
}

// `mKeepRunning` is already clear and the poll thread woken. The monitors go first: the ending of
// the transfers in flight lets go of the interface for a moment, which the link check would take
// for a lost link (and take back the poll thread's wake) and the front-end monitor for a failed
// read. Then the end-of-exposure poll, the event handler (which may still end a series through
// the read step's flag), the read thread, and last a status thread an acquisition left running.
// No read of the camera starts until they all have ended.
void DeviceUSB::StopDeviceThreads() {
    const TNewReadsRefused refused(mUsbHandle);
    mThreadsStopping.Set();
    JoinThread(mLinkCheckThread, "link check");
    JoinThread(mFrontEndThread, "front-end monitor");
    JoinTransferThread(mExposurePollThread, "end-of-exposure poll");
    if (mEventHandler) {
        mEventHandler->Stop();
    }
    JoinTransferThread(mReadThread, "read");
    StopStatusThread();
}

// The link check's restore after a returned link only loads the firmware and leaves the head's
// records to the next preparation, which rebuilds them as an API call: the join waits for no call.
void DeviceUSB::StopEventThread() {
    mKeepRunning = false;
    mPollWakeEvent->Set();
    StopDeviceThreads();
    mEventHandler.reset();
}

// An acquisition's end and a lost link put the end-of-exposure poll back to sleep, but never
// against a stop: the stop's wake is the only thing that ends the poll thread's wait, so a stop
// that came first keeps it set. The flag is cleared before the stop's wake is set, hence a reset
// that lands after that wake sees the cleared flag.
void DeviceUSB::TakeBackPollWake() {
    mPollWakeEvent->Reset();
    if (!mKeepRunning) {
        mPollWakeEvent->Set();
    }
}

void DeviceUSB::RaiseEvent(uint32_t event) {
    if (mEventHandler) {
        mEventHandler->Raise(event);
    }
}

// While the link is down the thread waits for the link check instead of spinning; a link lost
// during an acquisition is reported once as a head error, so that waiters learn that no more
// frames come.
void DeviceUSB::RunReadThread() {
    bool lossReported = false;
    while (mKeepRunning) {
        if (mLinkLost) {
            if (!lossReported && IsAcquiring()) {
                RaiseEvent(kHeadError);
                lossReported = true;
            }
            mThreadsStopping.Wait(kLinkLostPauseMs);
            continue;
        }
        lossReported = false;
        if (mReadBusy || !PollUSBStatus()) {
            mThreadsStopping.Wait(kIdlePollPauseMs);
            continue;
        }
        ReadTransfer();
        // Raised before the step counts as ended: an abort that saw the step end finds it raised.
        RaiseEvent(kFramesReady);
        mReadBusy = false;
    }
}

void DeviceUSB::RunExposurePollThread() {
    while (mKeepRunning) {
        PollUSBAcquisition();
    }
}

void DeviceUSB::RunLinkCheckThread() {
    while (mKeepRunning) {
        MonitorSuperSpeedReset();
        mThreadsStopping.Wait(kMonitorPauseMs);
    }
}

void DeviceUSB::RunFrontEndThread() {
    while (mKeepRunning) {
        MonitorFrontEndRegisterB1();
        mThreadsStopping.Wait(kMonitorPauseMs);
    }
}
