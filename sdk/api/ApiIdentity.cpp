// Camera identity queries: the head's serial number and head model text of the current slot.
// Neither takes the global SDK lock.
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"
#include "util/SafeString.h"

namespace {

// The head name as callers' buffers receive it: at most 259 characters and a terminator.
constexpr std::size_t kHeadModelBufferSize = 260;

}  // namespace

unsigned int GetCameraSerialNumber(int* number) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: number[%p ]\n", static_cast<void*>(number));
        // The pointer comes before the slot state; the number is stored even for a slot that
        // is not initialised but still has its head controller.
        if (call.RequireParameter(1, number != nullptr)) {
            *number = 0;
            if (const Micro* micro = CurrentMicro()) {
                int32_t serialNumber = 0;
                micro->GetCameraSerialNumber(serialNumber);
                *number = serialNumber;
            }
            call.RequireSlotSetUp();
        }
        return call.Finish("Result: ui ret[ %u ]  number[ %d ]\n", call.GetResult(),
                           number != nullptr ? *number : 0);
    });
}

unsigned int GetHeadModel(char* name) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: name[%p ]\n", static_cast<void*>(name));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, name != nullptr)) {
            // The head name detector.ini gives, as the file headers carry it; the acquisition
            // set-up overwrites szHead with the controller's model name.
            if (const TAcqData* acqData = CurrentAcqData()) {
                SafeStrCpy(name, kHeadModelBufferSize, acqData->mHeadModel.c_str());
            }
        }
        return call.Finish("Result: ui ret[ %u ]  name[ %s ]\n", call.GetResult(),
                           name != nullptr ? name : "");
    });
}
