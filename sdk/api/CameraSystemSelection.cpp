// SetCurrentSystemIndex: the registry check and claim of a camera system before its start-up.
#include "api/CameraSystemSelection.h"

#include <optional>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/SlotCameras.h"
#include "api/SystemsInUse.h"

char SystemKindOf(int32_t system) {
    if (const std::optional<TSystemCamera> camera = BoundCamera(system)) {
        return camera->kind;
    }
    return system >= 0 && static_cast<uint32_t>(system) < GetNumberOfUSBSystems() ? 'U' : 'P';
}

uint32_t SetCurrentSystemIndex(int32_t system, bool* iAmOwner) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: system[ %d ]\n", static_cast<int>(system));
        bool owner = false;
        // The registry accepts any index; only a slot of the tables can become current, and only
        // a slot is claimed (check and entry in one step), as the camera the slot stands for.
        const bool slot = system >= 0 && system < kCameraSlotCount;
        if (slot && !StartUpDeviceOfSlot(system)) {
            call.SetResult(kResultUnresolvedSystem);
        } else {
            const char kind = SystemKindOf(system);
            call.SetResult(slot ? ClaimSystemInSharedMemory(kind, system, &owner)
                                : IsSystemAvailable(kind, system, &owner));
        }
        if (call.GetResult() == kResultSuccess && slot) {
            gCurrentSlot.store(system);
            if (IPatternGeneratorProgram* generator = CurrentPatternGenerator()) {
                generator->Allocate(system);
            }
        } else if (call.GetResult() == kResultSuccess) {
            call.SetResult(kResultParameter1Invalid);
        }
        if (iAmOwner != nullptr) {
            *iAmOwner = owner;
        }
        return call.Finish("Result: ui ret[ %u ]  iAmOwner[ %d ]\n", call.GetResult(),
                           iAmOwner != nullptr && owner ? 1 : 0);
    });
}
