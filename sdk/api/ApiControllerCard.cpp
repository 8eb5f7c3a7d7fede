// The controller card model of the current slot: the PCI card's model text, "USB" for a USB
// camera, "None Present" for a slot that is not set up. No lock, no capability or acquisition
// check.
#include <cstring>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

constexpr const char* kNonePresent = "None Present";
constexpr const char* kUSB = "USB";

// The text for the current slot and the result it comes with.
const char* ControllerCardText(TApiCall& call) {
    if (!call.RequireSlotSetUp()) {
        return kNonePresent;
    }
    const Micro* micro = CurrentMicro();
    if (micro == nullptr) {
        return "";
    }
    return micro->IsUSB() ? kUSB : micro->GetControllerCardModel();
}

}  // namespace

unsigned int GetControllerCardModel(char* controllerCardModel) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _sz_controllerCardModel[%p ]\n",
                    static_cast<void*>(controllerCardModel));
        if (call.RequireParameter(1, controllerCardModel != nullptr)) {
            // Every text fits the documented 13 bytes: the model text holds at most 10.
            std::strcpy(controllerCardModel, ControllerCardText(call));
        }
        return call.Finish("Result: ui ret[ %u ]  model[ %s ]\n", call.GetResult(),
                           controllerCardModel != nullptr ? controllerCardModel : "");
    });
}
