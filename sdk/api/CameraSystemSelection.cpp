// SetCurrentSystemIndex: the registry check and claim of a camera system before its start-up.
#include "api/CameraSystemSelection.h"

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/SystemsInUse.h"

char SystemKindOf(int32_t system) {
    return system >= 0 && static_cast<uint32_t>(system) < GetNumberOfUSBSystems() ? 'U' : 'P';
}

uint32_t SetCurrentSystemIndex(int32_t system, bool* iAmOwner) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: system[ %d ]\n", static_cast<int>(system));
        bool owner = false;
        const char kind = SystemKindOf(system);
        // The registry accepts any index; only a slot of the tables can become current, and only
        // a slot is claimed (check and entry in one step).
        const bool slot = system >= 0 && system < kCameraSlotCount;
        call.SetResult(slot ? ClaimSystemInSharedMemory(kind, system, &owner)
                            : IsSystemAvailable(kind, system, &owner));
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
