// SetShutter, SetShutters, GetShutterMinTimes and IsInternalMechanicalShutter: how the current
// camera drives its internal and external shutters, stored in the settings record's shutter
// record and applied to the head at once.
#include <array>
#include <cmath>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

// In milliseconds. GetShutterMinTimes reports it as both the closing and the opening minimum, and
// SetShutter compares the caller's times with it.
constexpr int kVexaUltraMinimumTimeMs = 27;
// API shutter mode to the stored coding.
constexpr std::array<int, 6> kStoredMode{0, 2, 3, 1, 4, 5};
constexpr uint8_t kVexaSecondaryMode = 2;
constexpr uint8_t kVexaBackgroundMode = 3;
constexpr float kSecondsPerMs = 0.001f;

// The two codings differ only for modes 1 to 3: 1 is stored as 2, 2 as 3 and 3 as 1. A mode
// outside the table comes back unchanged, so it still fails IsStoredMode afterwards: 6 stays 6 and
// -1 stays -1.
int StoredMode(int mode) {
    return mode >= 0 && mode < static_cast<int>(kStoredMode.size())
               ? kStoredMode[static_cast<std::size_t>(mode)]
               : mode;
}

// Expects a mode that has been through StoredMode. As the table maps 0 to 5 onto 0 to 5, this
// accepts exactly the API modes 0 to 5.
bool IsStoredMode(int mode) {
    return mode >= 0 && mode <= 5;
}

// A slot without a capability record counts as having no shutter control, so the setters refuse it
// as unsupported.
bool HasShutterControl() {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return capabilities != nullptr && capabilities->HasShutterControl();
}

bool HasInternalMechanicalShutter() {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return capabilities != nullptr && capabilities->HasInternalMechanicalShutter();
}

// A stored time in seconds read back in whole milliseconds, as the caller passed it.
int StoredMs(float seconds) {
    // Rounding up keeps a product that falls just short of a whole number from losing a
    // millisecond: 26.999998 gives 27, where plain truncation would give 26.
    return static_cast<int>(std::ceil(seconds * 1000.0f));
}

// Both modes must already be in the stored coding, while the times are the caller's milliseconds.
// Comparing an API mode here would mismatch for 1, 2 and 3.
bool IsUnchanged(const TShutterSettings& shutter, int type, int mode, int closingtime,
                 int openingtime, int extType, int extMode) {
    return shutter.type == static_cast<uint8_t>(type) &&
           shutter.mode == static_cast<uint8_t>(mode) &&
           shutter.ext_type == static_cast<uint8_t>(extType) &&
           shutter.ext_mode == static_cast<uint8_t>(extMode) &&
           StoredMs(shutter.closing_time) == closingtime &&
           StoredMs(shutter.opening_time) == openingtime;
}

}  // namespace

unsigned int SetShutters(int type, int mode, int closingtime, int openingtime, int ext_type,
                         int ext_mode, int /*dummy1*/, int /*dummy2*/) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params(
            "Params: type[ %d ] mode[ %d ]  closingtime[ %d ]  openingtime[ %d ]  ext_type[ %d ]  "
            "ext_mode[ %d ]\n",
            type, mode, closingtime, openingtime, ext_type, ext_mode);
        // From here on the checks, the comparison and the record use the stored coding; the API
        // number in mode serves only the test for modes 3 to 5.
        const int storedMode = StoredMode(mode);
        const int storedExtMode = StoredMode(ext_mode);
        // Negative times are refused like the minimum times of SetShutter.
        if (!call.RequireSlotInitialised() || !call.RequireSupported(HasShutterControl()) ||
            !call.RequireNotAcquiring() || !call.RequireSlotRecords() ||
            !call.RequireParameter(1, type == 0 || type == 1) ||
            !call.RequireParameter(2, IsStoredMode(storedMode)) ||
            !call.RequireParameter(5, IsStoredMode(storedExtMode)) ||
            !call.RequireParameter(3, closingtime >= 0) ||
            !call.RequireParameter(4, openingtime >= 0) || !RequireCameraLinked(call)) {
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        // Dereferencing is allowed only below the checks, since RequireSlotRecords has to pass
        // first.
        TAcqData& settings = *CurrentAcqData();
        TShutterSettings& shutter = settings.shutter;
        // The secondary and background modes change only once every check has passed.
        if (mode >= 3 && mode <= 5 && CurrentMicro()->IsEMCCDHead()) {
            // The condition goes by the API number: mode 3, stored as 1, gets these two values,
            // while mode 2, stored as 3, leaves them as they are.
            shutter.secondary_mode = kVexaSecondaryMode;
            shutter.custom_bg_mode = kVexaBackgroundMode;
        }
        if (IsUnchanged(shutter, type, storedMode, closingtime, openingtime, ext_type,
                        storedExtMode)) {
            // Nothing is sent to the head and the settings are not marked as changed when the
            // request equals the record.
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        }
        shutter.type = static_cast<uint8_t>(type);
        shutter.mode = static_cast<uint8_t>(storedMode);
        shutter.ext_type = static_cast<uint8_t>(ext_type);
        shutter.ext_mode = static_cast<uint8_t>(storedExtMode);
        // The record holds seconds, so 27 ms is stored as about 0.027. StoredMs is the way back
        // and has to change along with this scale.
        shutter.closing_time = static_cast<float>(closingtime) * kSecondsPerMs;
        shutter.opening_time = static_cast<float>(openingtime) * kSecondsPerMs;
        // The head controller gets the whole settings record, so all the shutter fields have to be
        // filled in before this call.
        call.SetResult(CurrentMicro()->ApplyShutterSettings(settings));
        MarkCurrentSettingsChanged();
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int GetShutterMinTimes(int* minclosingtime, int* minopeningtime) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: minclosingtime[%p ] minopeningtime[%p ]\n",
                    static_cast<void*>(minclosingtime), static_cast<void*>(minopeningtime));
        if (call.RequireSlotSetUp() && call.RequireParameter(1, minclosingtime != nullptr) &&
            call.RequireParameter(2, minopeningtime != nullptr) && call.RequireSlotRecords()) {
            // One value serves both outputs, and 0 means that any non-negative time passes in
            // SetShutter. When a check fails, neither output is written.
            const int minimum = CurrentMicro()->IsVexaUltra() ? kVexaUltraMinimumTimeMs : 0;
            *minclosingtime = minimum;
            *minopeningtime = minimum;
        }
        return call.Finish("Result: ui ret[ %u ]  closing[ %d ]  opening[ %d ]\n", call.GetResult(),
                           minclosingtime != nullptr ? *minclosingtime : 0,
                           minopeningtime != nullptr ? *minopeningtime : 0);
    });
}

unsigned int IsInternalMechanicalShutter(int* pi_InternalShutter) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: pi_InternalShutter[%p ]\n", static_cast<void*>(pi_InternalShutter));
        // The pointer is checked before the slot, so a valid pointer receives 0 even when a later
        // check fails. SetShutter relies on a plain 0 in that case.
        if (call.RequireParameter(1, pi_InternalShutter != nullptr)) {
            *pi_InternalShutter = 0;
            if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
                call.RequireAvailable((CurrentAcqData()->bVexa & 1) != 0)) {
                *pi_InternalShutter = CurrentAcqData()->miInternalShutter;
            }
        }
        return call.Finish("Result: ui ret[ %u ]  InternalShutter[ %d ]\n", call.GetResult(),
                           pi_InternalShutter != nullptr ? *pi_InternalShutter : 0);
    });
}

unsigned int SetShutter(int type, int mode, int closingtime, int openingtime) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: type[ %d ]  mode[ %d ]  closingtime[ %d ]  openingtime[ %d ]\n", type,
                    mode, closingtime, openingtime);
        if (call.RequireSlotInitialised() && call.RequireSupported(HasShutterControl()) &&
            call.RequireNotAcquiring()) {
            // The result code of the query is dropped on purpose of the value alone: a camera that
            // cannot answer leaves 0 here, which reads as no internal shutter.
            int internal = 0;
            IsInternalMechanicalShutter(&internal);
            // The capability is there but the settings record reports 0: the internal shutter is
            // then held in mode 1, and the caller's mode reaches only the external one.
            const bool forcedToMode1 = HasInternalMechanicalShutter() && internal == 0;
            // The condition groups as (capability or internal != 0), then picks 1 or the caller's
            // type. With the capability, internal 0, type 0 and mode 0, SetShutters receives type
            // 1, mode 1, ext_type 0 and ext_mode 0.
            const int internalType = HasInternalMechanicalShutter() || internal != 0 ? 1 : type;
            const int internalMode = forcedToMode1 ? 1 : mode;
            int minimumClosing = 0;
            int minimumOpening = 0;
            const uint32_t minimum = GetShutterMinTimes(&minimumClosing, &minimumOpening);
            // Internal modes 1 and 2 skip the minimum times. With a minimum of 27, a closing time
            // of 20 is refused in mode 0 but accepted in mode 1, or in mode 0 when the internal
            // mode was forced to 1.
            const bool timesChecked = internalMode != 1 && internalMode != 2;
            // A negative time is refused whatever the mode.
            if (RequireCheck(call, minimum == kResultSuccess, minimum) &&
                call.RequireParameter(
                    3, closingtime >= 0 && (!timesChecked || closingtime >= minimumClosing)) &&
                call.RequireParameter(
                    4, openingtime >= 0 && (!timesChecked || openingtime >= minimumOpening))) {
                // The caller's own type and mode go to the external shutter. SetShutters
                // translates the modes, runs its own checks, including the camera link, and its
                // result becomes the result of this call.
                call.SetResult(SetShutters(internalType, internalMode, closingtime, openingtime,
                                           type, mode, 0, 0));
            }
        }
        return call.Finish("Result: ui_ret[ %u ]\n", call.GetResult());
    });
}
