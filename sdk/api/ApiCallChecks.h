// Guard checks that several API functions add to TApiCall's own: a plain condition with its code,
// and the device-only slot refused on its own. Like TApiCall's guards, each checks nothing more
// once an earlier guard has failed.
#pragma once

#include <cstdint>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"

// `valid` false: `code`.
inline bool RequireCheck(TApiCall& call, bool valid, uint32_t code) {
    return !call.HasFailed() && (valid || call.Fail(code));
}

// Slot state 2 (device only): 20013.
inline bool RequireNotDeviceOnly(TApiCall& call) {
    return RequireCheck(call, CurrentSlotState() != TSlotState::deviceOnly, kResultDeviceOnly);
}
