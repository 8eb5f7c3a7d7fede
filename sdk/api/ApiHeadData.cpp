// The head data of the current camera as a whole: committed to the head's EEPROM, reloaded from
// it, and the settings record rebuilt from a fresh load (optionally with another slowest
// vertical shift time).
#include <cmath>
#include <cstdint>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/HeadDescriptionReload.h"
#include "api/ProcessFrame.h"
#include "api/SlotCallGate.h"
#include "api/orvelsdk.h"
#include "head/HeadData.h"
#include "util/CriticalSection.h"
#include "util/ResultCodes.h"

namespace {

// The longest time of the API (32768 s) in microseconds: a slower shift is no speed a head has.
constexpr float kLongestVSSpeedMicroseconds = 32768.0e6f;

// A fresh head description of the current slot derives the settings record; `slowestVSSpeed`,
// when given, replaces the description's slowest vertical shift time first.
void RederiveSettings(const float* slowestVSSpeed) {
    Micro* const micro = CurrentMicro();
    TAcqData* const settings = CurrentAcqData();
    if (micro == nullptr || settings == nullptr) {
        return;
    }
    THeadData headData(*micro, *settings);
    headData.Load(true);
    if (slowestVSSpeed != nullptr) {
        headData.Description.DataVSSpeed = *slowestVSSpeed;
    }
    UpdateAcqData(&headData, settings);
}

}  // namespace

// Each of these derives the settings record again from the head data, whose lists and values the
// other calls of the slot read without a lock, and the commit replaces the capability record:
// they own the slot in passing (SlotCallGate.h), so no other call of the slot runs meanwhile, and
// those that come wait for them.

// A write the head refused or that did not read back is reported (20001); the reload runs in
// either case, so the SDK follows whatever the EEPROM now holds.
unsigned int ovsys_CommitHeadData(void) {
    return TApiCall::Unlogged(TSlotAccess::passingOwner, [] {
        if (CurrentSlotState() == TSlotState::none) {
            return kResultNotInitialised;
        }
        TCameraInformation* const information = CurrentCameraInformation();
        if (information == nullptr) {
            return kResultNotSupported;
        }
        int32_t written = 0;
        {
            OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
            written = information->WriteHeadData();
        }
        ReloadHeadDescription();
        return written == THeadData::kWritten ? kResultSuccess : kResultError;
    });
}

unsigned int ovsys_ReloadHeadData(void) {
    return TApiCall::Unlogged(TSlotAccess::passingOwner, [] {
        if (CurrentSlotState() == TSlotState::none) {
            return kResultNotInitialised;
        }
        Micro* const micro = CurrentMicro();
        if (micro == nullptr || CurrentCameraInformation() == nullptr) {
            return kResultNotSupported;
        }
        return micro->ReloadHeadData();
    });
}

unsigned int ovsys_EEReset(void) {
    return TApiCall::GuardedFor(TSlotAccess::passingOwner, [&](TApiCall& call) {
        if (CurrentSlotState() == TSlotState::none) {
            call.SetResult(kResultNotInitialised);
        } else {
            call.LockSDK();
            RederiveSettings(nullptr);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int ovsys_SetSlowestVSSpeed(float f_timeus) {
    return TApiCall::GuardedFor(TSlotAccess::passingOwner, [&](TApiCall& call) {
        call.Params("Params: f_timeus[ %f ]\n", static_cast<double>(f_timeus));
        if (CurrentSlotState() == TSlotState::none) {
            call.SetResult(kResultNotInitialised);
        } else if (!std::isfinite(f_timeus) || f_timeus < 0.0f ||
                   f_timeus > kLongestVSSpeedMicroseconds) {
            call.SetResult(kResultParameter1Invalid);
        } else {
            call.LockSDK();
            RederiveSettings(&f_timeus);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
