// The event handler of a USB camera: a thread that waits on the camera's ten events, which the
// device's polling threads raise (head error, frames ready, end of exposure, head flags), and
// turns them into notifications, frame-listener calls, counters and the application's events.
#pragma once

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "device/DeviceUSBHeadController.h"
#include "util/CriticalSection.h"
#include "util/Event.h"
#include "util/Thread.h"

namespace OrvelDevice {

// The numbers of a USB camera's events.
namespace USBEvent {
inline constexpr uint32_t kHeadError = 0;
inline constexpr uint32_t kFramesReady = 1;
inline constexpr uint32_t kLastFrames = 2;
inline constexpr uint32_t kExit = 3;
inline constexpr uint32_t kEndOfExposure = 4;
inline constexpr uint32_t kPhosphor = 5;
inline constexpr uint32_t kTec = 6;
inline constexpr uint32_t kFrontEnd = 7;
inline constexpr uint32_t kCount = 10;
}  // namespace USBEvent

// Ten auto-reset events and the wait for any of them. Raising an event that is still raised
// changes nothing, as with an auto-reset event; the waiter takes the lowest raised one and is
// busy with it until it says it is done.
class TUSBDeviceEvents {
public:
    // Raises `event` (below USBEvent::kCount; others are ignored) and keeps it as the reason word.
    void Raise(uint32_t event);
    // Blocks until an event is raised; returns the lowest one, cleared, and marks the waiter busy.
    uint32_t WaitAny();
    // The waiter has handled the event WaitAny gave it.
    void Done();
    // Blocks up to `timeoutMs` of SDK time until no event is raised and the waiter is not busy;
    // true when that came.
    bool WaitIdle(uint32_t timeoutMs);
    // The event last raised.
    uint32_t Reason() const { return mReason.load(); }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::bitset<USBEvent::kCount> mPending;
    bool mBusy = false;
    std::atomic<uint32_t> mReason{0};
};

// What the event handler needs of its device.
class IUSBEventHandlerDevice {
public:
    // Frames read since the run started.
    virtual uint32_t FramesReceived() const = 0;
    // Ends the acquisition when the last image of a finite series has arrived (AbortAcquisition).
    virtual void EndAcquisition() = 0;
    // Signals the application's acquisition event: through the acquisition-status routine when
    // the status-thread option is on, else directly; nothing without an event.
    virtual void SignalAcquisitionEvent() = 0;
    // The lock under which the device's acquisition start and abort change the camera's records;
    // the handler holds it while it changes them too.
    virtual OrvelUtility::TOrvelCriticalSection& AcquisitionStateLock() = 0;
    // True when the end-of-exposure pipe is read, so that its events signal the ends of
    // exposure; otherwise arriving frames signal them.
    virtual bool ReadsEndOfExposurePipe() const = 0;

protected:
    ~IUSBEventHandlerDevice() = default;
};

class TUSBEventHandler {
public:
    // Frames after which the head's 16-bit frame counter is restarted in the run-till-abort
    // modes, and the count below which mode-0 frames only count.
    static constexpr double kFramesPerCounterRestart = 61750.0;
    static constexpr uint32_t kFrontEndCounterLimit = 32500;

    // `device` and `head` outlive the handler.
    TUSBEventHandler(uint32_t cameraIndex, IUSBEventHandlerDevice& device,
                     IUSBDeviceHeadController& head);
    // Stops the thread.
    ~TUSBEventHandler();
    TUSBEventHandler(const TUSBEventHandler&) = delete;
    TUSBEventHandler& operator=(const TUSBEventHandler&) = delete;

    // Registers the camera's window messages, clears its event handles, flags and spool record,
    // sets up its frame-callback record and starts the thread at the highest normal priority; all
    // of this is done when it returns. False when the thread could not start or already runs.
    bool Start();
    // Raises one of the camera's events; any thread.
    void Raise(uint32_t event);
    // Raises the exit event and waits until the thread has left. Not from the handler's thread.
    void Stop();
    bool IsRunning() const { return mThread.mThread.joinable(); }
    // True on the handler's own thread.
    bool IsHandlerThread() const;
    // Blocks up to `timeoutMs` until no raised event waits and none is being handled; true when
    // that came.
    bool WaitIdle(uint32_t timeoutMs);
    // The event last raised (the camera's event reason word).
    uint32_t Reason() const { return mEvents.Reason(); }

private:
    // The parameters of the run being reported, as SetAcquisitionParameters set them.
    struct RunParameters {
        uint32_t framesPerImage = 1;  // never 0
        uint32_t seriesLength = 0;
        uint32_t acquisitionMode = 0;
    };

    void PrepareRecords();
    RunParameters ReadRunParameters();
    void Run();
    void Handle(uint32_t event);
    void HandleHeadError();
    void HandleFrames(bool lastFrames);
    void HandleEndOfExposure();
    void HandleHeadFlag(uint32_t event);
    void KeepFrontEndCounter(uint32_t count);

    const uint32_t mCameraIndex;
    IUSBEventHandlerDevice& mDevice;
    IUSBDeviceHeadController& mHead;
    TUSBDeviceEvents mEvents;
    // The frames into the current image that the last notification carried.
    uint32_t mLastRemainder = 0;
    std::unique_ptr<OrvelUtility::TOrvelEvent> mExitDone;
    OrvelUtility::TStartedThread mThread;
};

}  // namespace OrvelDevice
