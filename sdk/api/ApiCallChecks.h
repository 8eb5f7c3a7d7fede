// Guard checks that several API functions add to TApiCall's own: a plain condition with its code,
// and the device-only slot refused on its own. Like TApiCall's guards, each checks nothing more
// once an earlier guard has failed.
#pragma once

#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "device/Device.h"

// `valid` false: `code`.
inline bool RequireCheck(TApiCall& call, bool valid, uint32_t code) {
    return !call.HasFailed() && (valid || call.Fail(code));
}

// Slot state 2 (device only): 20013.
inline bool RequireNotDeviceOnly(TApiCall& call) {
    return RequireCheck(call, CurrentSlotState() != TSlotState::deviceOnly, kResultDeviceOnly);
}

// A USB camera whose link is lost: 20003, the device's code for a device that is not open,
// before a call acts on the camera. Some such calls only store a setting the camera takes later
// (a set point while the cooler is off) or find their head writes unchecked; they would
// otherwise answer success, and keep as applied, what never reached the camera. A call that takes
// the global SDK lock checks under it, right before it acts: a link lost while the call waited
// for the lock is seen.
inline bool RequireCameraLinked(TApiCall& call) {
    const Micro* const micro = CurrentMicro();
    return RequireCheck(call, micro == nullptr || !IsLinkLost(*micro), Device::kNotOpen);
}
