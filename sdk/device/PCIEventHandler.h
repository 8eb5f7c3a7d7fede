// The PCI camera's event handler: a thread that waits on the camera's ten driver events and turns
// what the driver reports (status codes, transferred frames, ends of exposure) into notifications,
// counters, time stamps and calls of the head controller and the acquisition memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/DevicePCIControlCodes.h"
#include "device/DevicePCIHeadController.h"
#include "device/PCIDriverChannel.h"
#include "platform/KernelDriverDoor.h"
#include "util/Event.h"
#include "util/Thread.h"

namespace OrvelDevice {

class TPCIEventHandler {
public:
    TPCIEventHandler(const OrvelPlatform::TKernelDriverDoor& door, IDevicePCIHeadController& head,
                     uint32_t cameraIndex);
    // Stops the thread first: nothing it uses is released while it runs.
    ~TPCIEventHandler();
    TPCIEventHandler(const TPCIEventHandler&) = delete;
    TPCIEventHandler& operator=(const TPCIEventHandler&) = delete;

    // Prepares the camera's records, makes the ten driver events, registers them with the driver
    // through `driverHandle` and starts the thread at the highest normal priority. Everything the
    // thread and the device's destructor rely on exists before this returns. False, with nothing
    // started, when the events could not be made or the thread not started; false at once when
    // it already runs.
    bool Start(intptr_t driverHandle);

    // Signals the exit event, waits until the thread has left, then closes the events. Does
    // nothing when no thread runs. Must not be called from the handler's own thread.
    void Stop();

    bool IsRunning() const { return mThread.mThread.joinable(); }
    // The thread's handle (its exit state), or none.
    OrvelUtility::TWaitHandle ThreadHandle() const { return mThread.mExitState; }

private:
    bool MakeEvents();
    void CloseEvents();
    void PrepareRecords();
    void RegisterEvents() const;
    void Run();
    void Exit();
    void Handle(uint32_t event);
    void HandleDriverStatus() const;
    void HandleFrames(bool lastFrames);
    void HandleEndOfExposure() const;
    void KeepTimeStamps(uint32_t imageNumber, uint32_t framesIntoImage) const;
    void KeepFrontEndCounter(uint32_t frameCounter) const;
    TPCIDriverChannel Channel() const { return TPCIDriverChannel(mDoor, mDriverHandle); }

    const OrvelPlatform::TKernelDriverDoor& mDoor;
    IDevicePCIHeadController& mHead;
    const uint32_t mCameraIndex;
    intptr_t mDriverHandle = -1;
    std::array<uint32_t, PCIRequest::kDriverEventCount> mEvents{};
    std::unique_ptr<OrvelUtility::TOrvelEvent> mExitDone;
    std::unique_ptr<OrvelUtility::TOrvelEvent> mHandlerIdle;
    std::atomic<bool> mStopRequested{false};
    OrvelUtility::TStartedThread mThread;
};

}  // namespace OrvelDevice
