// Camera enumeration, handles and selection: GetAvailableCameras, GetCameraHandle and
// SetCurrentCamera. A handle belongs to a slot, and the slot to the camera it was issued for
// (SlotCameras.h). None of them checks the slot state, so they work before any camera is set up,
// and none uses a slot's objects: they are frame calls, which no start-up or shutdown of a camera
// on another thread refuses.
#include <array>
#include <cstddef>
#include <optional>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/InitialisationSemaphoreWait.h"
#include "api/ProcessFrame.h"
#include "api/SlotCameras.h"
#include "api/orvelsdk.h"
#include "device/USBCameraEnumerator.h"
#include "util/CameraHandle.h"
#include "util/CriticalSection.h"
#include "util/UntilProcessEnd.h"

namespace {

// The handle issued for each slot; 0 until the first GetCameraHandle that leads to it. A system
// index of 8 or more gets no handle.
std::array<int32_t, kCameraSlotCount> gSystemHandles{};

// Serialises the first issue of a handle, so two threads asking at once get the same one.
OrvelUtility::TOrvelCriticalSection& HandleTableLock() {
    static OrvelUtility::TUntilProcessEnd<OrvelUtility::TOrvelCriticalSection> lock;
    return lock.Get();
}

void CountSystemsOnce() {
    if (!AreCameraSystemsCounted()) {
        EnumerateCameraSystems();
    }
}

int32_t TotalSystems() {
    return static_cast<int32_t>(GetNumberOfCameraSystems());
}

// The handle of `slot`, issued now (numbered after `systemIndex`) when it has none yet.
int32_t HandleOf(int32_t slot, int32_t systemIndex) {
    const OrvelUtility::TAutoOrvelCriticalSection lock(&HandleTableLock());
    int32_t& handle = gSystemHandles[static_cast<std::size_t>(slot)];
    if (handle == 0) {
        handle = NewCameraHandle() + systemIndex;
    }
    return handle;
}

std::array<int32_t, kCameraSlotCount> IssuedHandles() {
    const OrvelUtility::TAutoOrvelCriticalSection lock(&HandleTableLock());
    return gSystemHandles;
}

// Makes `slot` current; a set-up slot gets its pattern generator's arrays.
void SelectSlot(int32_t slot) {
    if (slot == gCurrentSlot.load()) {
        return;
    }
    gCurrentSlot.store(slot);
    const std::size_t index = static_cast<std::size_t>(slot);
    const TSlotState state = gSlotState[index].load();
    IPatternGeneratorProgram* generator = gSlotPatternGenerator[index].get();
    if ((state == TSlotState::initialised || state == TSlotState::acquiring) &&
        generator != nullptr) {
        generator->Allocate(slot);
    }
}

}  // namespace

unsigned int GetAvailableCameras(int* totalCameras) {
    return TApiCall::GuardedFor(TSlotAccess::frame, [&](TApiCall& call) {
        call.Params("Params: totalCameras[%p ]\n", static_cast<void*>(totalCameras));
        // A count with nowhere to go is a caller's mistake, not a success.
        if (call.RequireParameter(1, totalCameras != nullptr)) {
            CountSystemsOnce();
            StoreNumberOfUSBSystems(TUSBCameraEnumerator::GetInstance().GetNumberOfCameras());
            *totalCameras = TotalSystems();
        }
        return call.Finish("Result: ui ret[ %u ]  totalCameras[ %ld ]\n", call.GetResult(),
                           static_cast<long>(totalCameras != nullptr ? *totalCameras : 0));
    });
}

unsigned int GetCameraHandle(int systemIndex, int* systemHandle) {
    return TApiCall::GuardedFor(TSlotAccess::frame, [&](TApiCall& call) {
        call.Params("Params: SystemIndex[ %ld ]  SystemHandle[%p ]\n",
                    static_cast<long>(systemIndex), static_cast<void*>(systemHandle));
        CountSystemsOnce();
        const bool valid =
            systemIndex >= 0 && systemIndex < TotalSystems() && systemIndex < kCameraSlotCount;
        // Without a place for it no handle is issued. The handle is that of the slot standing for
        // the camera at the index, so a camera keeps its handle when a count moves it.
        if (call.RequireParameter(1, valid) && call.RequireParameter(2, systemHandle != nullptr)) {
            const std::optional<int32_t> slot = SlotForSystemIndex(systemIndex);
            if (call.RequireParameter(1, slot.has_value())) {
                *systemHandle = HandleOf(*slot, systemIndex);
            }
        }
        return call.Finish("Result: ui ret[ %u ]  systemHandle[ %ld ]\n", call.GetResult(),
                           static_cast<long>(systemHandle != nullptr ? *systemHandle : 0));
    });
}

unsigned int SetCurrentCamera(int handle) {
    return TApiCall::GuardedFor(
        TSlotAccess::frame,
        [&](TApiCall& call) {
            call.Params("Params: Handle[ %ld ]\n", static_cast<long>(handle));
            CountSystemsOnce();
            EnsureSDKProcess();
            {
                // A process that began to end selects nothing: the selection would go on
                // among the statics the exit destroys.
                const TInitialisationSemaphoreWait wait;
                if (wait.ProcessEnding()) {
                    call.SetResult(kResultNotInitialised);
                    return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
                }
                call.Debug("Max Systems = %d\n", static_cast<int>(kCameraSlotCount));
                call.LockSDK();
                const std::array<int32_t, kCameraSlotCount> handles = IssuedHandles();
                for (int32_t slot = 0; slot < kCameraSlotCount; ++slot) {
                    const int32_t issued = handles[static_cast<std::size_t>(slot)];
                    call.Debug("SystemHandle[%d] = %ld\n", static_cast<int>(slot),
                               static_cast<long>(issued));
                    // An entry not issued yet holds 0 and stands for no camera.
                    if (issued != 0 && issued == handle) {
                        call.SetResult(kResultSuccess);
                        SelectSlot(slot);
                        break;
                    }
                }
            }
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        },
        kResultParameter1Invalid);
}
