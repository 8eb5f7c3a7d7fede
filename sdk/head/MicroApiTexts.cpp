// The texts the API stores in a head controller (head model, controller card model), the
// classic-controller override and the driver-handle door that the detector.ini reader uses.
#include <cstring>

#include "device/Device.h"
#include "head/Micro.h"
#include "util/SafeString.h"

void Micro::SetHeadModel(const char* model) {
    SafeStrCpy(maHeadModel.data(), maHeadModel.size(), model);
}

void Micro::SetControllerCardModel(const char* model) {
    SafeStrCpy(maControllerCardModel.data(), maControllerCardModel.size(), model);
}

void Micro::SetIniPath(const char* iniPath) {
    SafeStrCpy(maIniPath.data(), maIniPath.size(), iniPath);
}

uint32_t Micro::OpenDriverHandle() {
    if (!mp_device) {
        return kNotReachable;
    }
    return mp_device->OpenDriverHandle();
}
