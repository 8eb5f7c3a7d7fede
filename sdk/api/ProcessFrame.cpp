// Set-up and teardown of the SDK's process-wide objects.
#include "api/ProcessFrame.h"

#include <cstddef>
#include <memory>

#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/CurrentCameraConfigFiles.h"
#include "api/SystemsInUse.h"
#include "util/GlobalSDKLockSource.h"
#include "util/Log.h"
#include "util/ScopedSemaphoreWait.h"
#include "util/SdkLogFile.h"
#include "util/SystemsInUseBlock.h"

namespace {

struct TProcessFrameState {
    std::unique_ptr<OrvelUtility::TOrvelSemaphore> mInitialisationSemaphore;
    std::unique_ptr<OrvelUtility::TOrvelSemaphore> mSystemsInUseLock;
    std::unique_ptr<OrvelUtility::TOrvelSharedMemory> mSystemsInUse;
};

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
    // a system in the block at this moment (it was created zero anyway).
    const OrvelUtility::TScopedSemaphoreWait wait(frame.mInitialisationSemaphore.get(),
                                                  kInitialisationWaitMs);
    if (wait.Obtained()) {
        TSystemsInUseBlock(block).Clear();
    }
}

void CloseCameraSlot(std::size_t slot) {
    Micro* micro = gSlotMicro[slot].get();
    if (micro != nullptr) {
        if (micro->GetCoolerMode() == 0) {
            CoolerOFFInSlot(static_cast<int32_t>(slot));
        }
        micro->CloseDevice();
    }
    StopTemperatureMonitor(slot);
}

}  // namespace

int32_t InitialiseSDKProcess() {
    TProcessFrameState& frame = FrameState();
    SetUpSDKLogFile();
    frame.mInitialisationSemaphore =
        std::make_unique<OrvelUtility::TOrvelSemaphore>(kInitialisationSemaphoreName);
    frame.mSystemsInUseLock =
        std::make_unique<OrvelUtility::TOrvelSemaphore>(kSystemsInUseLockName);
    GetGlobalSDKLock();
    OpenSystemsInUseBlock(frame);
    EnumerateCameraSystems();
    InstallCurrentCameraConfigFiles();
    return 0;
}

int32_t ShutdownSDKProcess() {
    TProcessFrameState& frame = FrameState();
    for (std::size_t slot = 0; slot < gSlotMicro.size(); ++slot) {
        CloseCameraSlot(slot);
    }
    {
        // Other processes enter and remove their systems under the semaphore; so does this.
        const OrvelUtility::TScopedSemaphoreWait wait(frame.mInitialisationSemaphore.get(),
                                                      kInitialisationWaitMs);
        RemoveMySystemsFromSharedMemory();
    }
    frame.mSystemsInUse.reset();
    frame.mSystemsInUseLock.reset();
    frame.mInitialisationSemaphore.reset();
    return 0;
}

OrvelUtility::TOrvelSemaphore* GetInitialisationSemaphore() {
    return FrameState().mInitialisationSemaphore.get();
}

OrvelUtility::TOrvelCriticalSection& GetGlobalSDKLock() {
    static OrvelUtility::TOrvelCriticalSection lock;
    return lock;
}

OrvelUtility::TOrvelSemaphore* GetSystemsInUseLock() {
    return FrameState().mSystemsInUseLock.get();
}

OrvelUtility::TOrvelSharedMemory* GetSystemsInUseMemory() {
    return FrameState().mSystemsInUse.get();
}

uint8_t* GetSystemsInUseBlock() {
    const OrvelUtility::TOrvelSharedMemory* memory = GetSystemsInUseMemory();
    return memory == nullptr ? nullptr : memory->GetData();
}
