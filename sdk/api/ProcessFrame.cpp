// Set-up and teardown of the SDK's process-wide objects.
#include "api/ProcessFrame.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/CurrentCameraConfigFiles.h"
#include "api/InitialisationSemaphoreWait.h"
#include "api/SlotCallGate.h"
#include "api/SystemsInUse.h"
#include "api/TemperatureThread.h"
#include "device/CypressCombo.h"
#include "util/GlobalSDKLockSource.h"
#include "util/Log.h"
#include "util/ScopedSemaphoreWait.h"
#include "util/SdkLogFile.h"
#include "util/SystemsInUseBlock.h"
#include "util/UntilProcessEnd.h"

namespace {

// The frame's objects, written under FrameLock. The atomic copies let calls of other threads find
// them without the lock: the first calls of two threads may set the frame up at the same time.
struct TProcessFrameState {
    std::unique_ptr<OrvelUtility::TOrvelSemaphore> mInitialisationSemaphore;
    std::unique_ptr<OrvelUtility::TOrvelSemaphore> mSystemsInUseLock;
    std::unique_ptr<OrvelUtility::TOrvelSharedMemory> mSystemsInUse;
    std::atomic<OrvelUtility::TOrvelSemaphore*> mInitialisationSemaphoreInUse{nullptr};
    std::atomic<OrvelUtility::TOrvelSemaphore*> mSystemsInUseLockInUse{nullptr};
    std::atomic<OrvelUtility::TOrvelSharedMemory*> mSystemsInUseInUse{nullptr};
};

// Set-up and teardown of the frame, one at a time. Re-entrant: set-up counts the camera systems,
// which may ask for the frame again.
std::recursive_mutex& FrameLock() {
    static OrvelUtility::TUntilProcessEnd<std::recursive_mutex> lock;
    return lock.Get();
}

// The head controller reaches the global lock through this source, installed when the SDK is
// loaded so that no head sequence that takes the lock runs before it is there.
class TGlobalSDKLockSource final : public IGlobalSDKLockSource {
public:
    TGlobalSDKLockSource() { SetGlobalSDKLockSource(this); }
    OrvelUtility::TOrvelCriticalSection& GlobalSDKLock() override { return GetGlobalSDKLock(); }
};

TGlobalSDKLockSource gGlobalSDKLockSource;

TProcessFrameState& FrameState() {
    static TProcessFrameState state;
    return state;
}

void OpenSystemsInUseBlock(TProcessFrameState& frame) {
    frame.mSystemsInUse = std::make_unique<OrvelUtility::TOrvelSharedMemory>(
        kSystemsInUseBlockName, kSystemsInUseBlockNumber, kSystemsInUseBlockSize);
    frame.mSystemsInUseInUse.store(frame.mSystemsInUse.get());
    uint8_t* block = frame.mSystemsInUse->GetData();
    if (block == nullptr) {
        OrvelLog::Record{OrvelLog::Severity::error}
            << "The registry of systems in use could not be opened";
        return;
    }
    if (frame.mSystemsInUse->AlreadyExisted()) {
        return;
    }
    // Cleared only under the semaphore: after a timed-out wait another process may be entering
    // a system in the block at this moment (it was created zero anyway), and a process that
    // began to end meanwhile leaves it as it is.
    const TInitialisationSemaphoreWait wait(frame.mInitialisationSemaphore.get());
    if (wait.Obtained() && !wait.ProcessEnding()) {
        TSystemsInUseBlock(block).Clear();
    }
}

// The process that installed the process-end handler.
pid_t gProcessOfHandler = 0;

// The end of a process (return from main, exit, unload of the library) that still has cameras:
// their threads stop and their devices close before the exit handlers and destructors that ran
// before this one destroy what they use. Head, cooler and registry lines stay as they are, as for
// any process that ended without teardown.
void EndCamerasAtProcessEnd() {
    // A child forked from the process inherits the handler but none of the threads.
    if (::getpid() != gProcessOfHandler) {
        return;
    }
    // First the gate: a call of another thread of the program that is in progress finishes (one
    // that shuts a camera down or starts one up included), and every call from now on answers
    // 20075 at once, so nothing below races a call that uses a camera or starts a thread. A call
    // still in progress after the gate's limit waits for something that never comes: its slot is
    // left as it is.
    const bool callsLeft = CloseSlotsForProcessEnd(kProcessEndWaitMs);
    // Then the threads, with no lock held: a monitor or device thread inside a path that takes the
    // global SDK lock finishes its pass and ends. Unless the program exits from inside a call
    // that holds that lock, or a call the gate gave up waiting for may hold it: a temperature
    // monitor then is between passes, and ends or waits for the lock for good, which it never
    // gets; it is told to stop and left, not waited for.
    const bool letGo = !callsLeft || GetGlobalSDKLock().IsOwnedByThisThread();
    for (std::size_t slot = 0; slot < gSlotMicro.size(); ++slot) {
        if (letGo) {
            gTemperatureThreads[slot].mStopFlag.store(1);
            gTemperatureThreads[slot].mWakeEvent.Set();
            TTemperatureThread::LetGo(std::move(gTemperatureThreads[slot].mThread));
        } else {
            StopTemperatureMonitor(slot);
        }
    }
    for (std::size_t slot = 0; slot < gSlotMicro.size(); ++slot) {
        // A call still in progress on the slot may be using its device: it is left as it is, and
        // so are the device threads, whose USB facade then outlives the library's statics.
        if (!callsLeft && SlotStillUsed(slot)) {
            CypressCombo::KeepForThreadsLeftRunning();
            continue;
        }
        gSlotAcquisitionEvent[slot].Set();
        if (Micro* const micro = gSlotMicro[slot].get()) {
            // The threads end before the device's stop request goes to the camera.
            micro->StopEventThread();
            // A monitor let go may be in its pass (the stop flag came too late for it), reading
            // the head under the global SDK lock, which this thread does not take: its device is
            // not freed under it, nor the USB facade it reads through. A pass that begins from now
            // on finds the flag and reads nothing.
            if (letGo && gTemperatureThreads[slot].mInPass.load()) {
                CypressCombo::KeepForThreadsLeftRunning();
                continue;
            }
            micro->EndDeviceAtProcessEnd();
        }
    }
    // The slots' objects are not destroyed: a head controller's destructor would write the
    // head's close sequence and switch its cooler off, which a program that ends without
    // ShutDown leaves to the next program, and several of them use services that are already
    // gone by now. They stay reachable until the end of the process (CameraSlots.cpp).
}

// Runs the process-end handler when it is destroyed. Its destruction is registered with this
// library, as a static's is: it runs at exit, and at the unload of the library when that comes
// first, while the library's code is still there. A handler passed to atexit instead can outlive
// an unload where a runtime (a thread sanitizer's) registers it without the library it belongs
// to: the unload then leaves the cameras running and the exit calls code no longer mapped.
struct TProcessEndHandler {
    TProcessEndHandler() = default;
    TProcessEndHandler(const TProcessEndHandler&) = delete;
    TProcessEndHandler& operator=(const TProcessEndHandler&) = delete;
    ~TProcessEndHandler() { EndCamerasAtProcessEnd(); }
};

// Installed once, when the frame is first set up: after the objects the cameras' threads use,
// which set-up creates, so that the handler runs before they are destroyed.
void InstallProcessEndHandler() {
    gProcessOfHandler = ::getpid();
    static const TProcessEndHandler handler;
}

void CloseCameraSlot(std::size_t slot) {
    Micro* const micro = gSlotMicro[slot].get();
    if (micro != nullptr) {
        // The device's threads end before the cooler write and before the handle closes: the
        // link check would otherwise take the closed handle for a lost link, or a link that comes
        // back, and load the camera's firmware among or behind the teardown's head writes.
        micro->StopEventThread();
        if (micro->GetCoolerMode() == 0) {
            CoolerOFFInSlot(static_cast<int32_t>(slot));
        }
    }
    // So does the temperature monitor, which reads the head through the same handle.
    StopTemperatureMonitor(slot);
    if (micro != nullptr) {
        micro->CloseDevice();
    }
}

}  // namespace

int32_t InitialiseSDKProcess() {
    const std::lock_guard<std::recursive_mutex> lock(FrameLock());
    TProcessFrameState& frame = FrameState();
    SetUpSDKLogFile();
    // A set-up of a frame that is set up keeps its objects: another thread's call may be waiting
    // on the semaphore or reading the registry through them.
    if (!frame.mInitialisationSemaphore) {
        frame.mInitialisationSemaphore =
            std::make_unique<OrvelUtility::TOrvelSemaphore>(kInitialisationSemaphoreName);
        frame.mInitialisationSemaphoreInUse.store(frame.mInitialisationSemaphore.get());
    }
    if (!frame.mSystemsInUseLock) {
        frame.mSystemsInUseLock =
            std::make_unique<OrvelUtility::TOrvelSemaphore>(kSystemsInUseLockName);
        frame.mSystemsInUseLockInUse.store(frame.mSystemsInUseLock.get());
    }
    GetGlobalSDKLock();
    if (!frame.mSystemsInUse) {
        OpenSystemsInUseBlock(frame);
    }
    EnumerateCameraSystems();
    InstallCurrentCameraConfigFiles();
    InstallProcessEndHandler();
    return 0;
}

void EnsureSDKProcess() {
    const std::lock_guard<std::recursive_mutex> lock(FrameLock());
    if (!FrameState().mInitialisationSemaphore) {
        InitialiseSDKProcess();
    }
}

int32_t ShutdownSDKProcess() {
    TProcessFrameState& frame = FrameState();
    for (std::size_t slot = 0; slot < gSlotMicro.size(); ++slot) {
        // Owned, so no call of another thread uses the slot meanwhile.
        const TSlotCallScope owner(TSlotAccess::teardown, slot);
        if (owner.MayRun()) {
            CloseCameraSlot(slot);
        }
    }
    // Camera enumeration, handles and selection use the frame but no slot.
    AwaitFrameCalls();
    const std::lock_guard<std::recursive_mutex> lock(FrameLock());
    {
        // Other processes enter and remove their systems under the semaphore; so does this.
        const OrvelUtility::TScopedSemaphoreWait wait(frame.mInitialisationSemaphore.get(),
                                                      kInitialisationWaitMs);
        RemoveMySystemsFromSharedMemory();
    }
    frame.mSystemsInUseInUse.store(nullptr);
    frame.mSystemsInUseLockInUse.store(nullptr);
    frame.mInitialisationSemaphoreInUse.store(nullptr);
    frame.mSystemsInUse.reset();
    frame.mSystemsInUseLock.reset();
    frame.mInitialisationSemaphore.reset();
    return 0;
}

OrvelUtility::TOrvelSemaphore* GetInitialisationSemaphore() {
    return FrameState().mInitialisationSemaphoreInUse.load();
}

TGlobalSDKLock& GetGlobalSDKLock() {
    static OrvelUtility::TUntilProcessEnd<TGlobalSDKLock> lock;
    return lock.Get();
}

OrvelUtility::TOrvelSemaphore* GetSystemsInUseLock() {
    return FrameState().mSystemsInUseLockInUse.load();
}

OrvelUtility::TOrvelSharedMemory* GetSystemsInUseMemory() {
    return FrameState().mSystemsInUseInUse.load();
}

uint8_t* GetSystemsInUseBlock() {
    const OrvelUtility::TOrvelSharedMemory* memory = GetSystemsInUseMemory();
    return memory == nullptr ? nullptr : memory->GetData();
}
