// GetNumberVSSpeeds, GetVSSpeed, GetFastestRecommendedVSSpeed and SetVSSpeed: the current
// camera's vertical shift speeds (microseconds per row, fastest first) and the selection the
// next acquisition uses. No lock; nothing reaches the head until the settings are next applied.
#include <algorithm>
#include <cmath>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/orvelsdk.h"

namespace {

// Vertical speeds are not offered to InGaAs cameras.
constexpr int32_t kInGaAsType = 18;
// Upper bound for the indices used on v_readout_speed: HeldVerticalSpeedCount never returns more,
// so the highest index that passes a check here is 15.
constexpr int32_t kVerticalSpeeds = 16;
constexpr double kSecondsPerMicrosecond = 0.000001;

// The index checks, the search loop and the reported count all go through this clamp, so they
// agree on which entries exist. A held count of -3 gives 0 and every index is then refused; 20
// gives 16.
int32_t HeldVerticalSpeedCount(const TAcqData& settings) {
    return std::clamp(settings.number_v_readout_speeds, 0, kVerticalSpeeds);
}

// The camera-type test; a device-only slot has no capability record to ask.
bool RequireVerticalSpeeds(TApiCall& call) {
    // A check that failed earlier has already recorded its code; leaving here keeps that code as
    // the result.
    if (call.HasFailed()) {
        return false;
    }
    const TCameraCapabilities* const capabilities = CurrentCapabilities();
    if (capabilities == nullptr) {
        return call.Fail(kResultDeviceOnly);
    }
    // An InGaAs camera is refused with the code of RequireSupported, so a caller can tell it from
    // the device-only slot above.
    return call.RequireSupported(capabilities->GetCameraType() != kInGaAsType);
}

// To the nearest hundredth of a microsecond, halves upwards.
float ToHundredths(float microseconds) {
    // Adding a half before floor does the rounding: 2.253 becomes 225.3, then 225.8, is cut to 225
    // and returned as 2.25.
    return std::floor(microseconds * 100.0f + 0.5f) / 100.0f;
}

}  // namespace

unsigned int GetNumberVSSpeeds(int* number) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: number[%p ]\n", static_cast<void*>(number));
        // The pointer is tested before everything else because the next line writes through it; a
        // later refusal then leaves the caller with 0 instead of an old count.
        if (call.RequireParameter(1, number != nullptr)) {
            *number = 0;
            if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
                RequireVerticalSpeeds(call) && call.RequireNotAcquiring()) {
                *number = HeldVerticalSpeedCount(*CurrentAcqData());
            }
        }
        return call.Finish("Result: ui ret[ %u ]  number[ %d ]\n", call.GetResult(),
                           number != nullptr ? *number : 0);
    });
}

unsigned int GetVSSpeed(int index, float* speed) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: index[ %d ]  speed[%p ]\n", index, static_cast<void*>(speed));
        // The index is tested last because its limit comes from the settings record, which the
        // slot checks must have passed first. On a refusal *speed keeps the value the caller had
        // in it.
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() && RequireVerticalSpeeds(call) &&
            call.RequireParameter(2, speed != nullptr) && call.RequireNotAcquiring() &&
            call.RequireParameter(
                1, index >= 0 && index < HeldVerticalSpeedCount(*CurrentAcqData()))) {
            *speed = ToHundredths(CurrentAcqData()->v_readout_speed[index]);
        }
        return call.Finish("Result: ui ret[ %u ]  speed[ %f ]\n", call.GetResult(),
                           speed != nullptr ? static_cast<double>(*speed) : 0.0);
    });
}

unsigned int GetFastestRecommendedVSSpeed(int* index, float* speed) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: index[%p ]  speed[%p ]\n", static_cast<void*>(index),
                    static_cast<void*>(speed));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() && RequireVerticalSpeeds(call) &&
            call.RequireNotAcquiring() && call.RequireParameter(1, index != nullptr) &&
            call.RequireParameter(2, speed != nullptr)) {
            const TAcqData& settings = *CurrentAcqData();
            // The fastest speed whose shift time is at least the recommended one; none leaves
            // both outputs as they were.
            for (int32_t entry = 0; entry < HeldVerticalSpeedCount(settings); ++entry) {
                // The first match is the fastest one only because the list runs from fast to slow.
                // With 0.3, 0.5 and 1.0 held and 0.45 recommended, 0.3 is passed over and entry 1
                // is taken. The speed is handed out as held, without ToHundredths, so it can
                // differ slightly from what GetVSSpeed reports for the same index.
                if (!(settings.mRecommendedVSSpeed > settings.v_readout_speed[entry])) {
                    *index = entry;
                    *speed = settings.v_readout_speed[entry];
                    break;
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  index[ %d ]  speed[ %f ]\n", call.GetResult(),
                           index != nullptr ? *index : 0,
                           speed != nullptr ? static_cast<double>(*speed) : 0.0);
    });
}

unsigned int SetVSSpeed(int index) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: index[ %d ]\n", index);
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() && RequireVerticalSpeeds(call) &&
            call.RequireNotAcquiring() &&
            call.RequireParameter(
                1, index >= 0 && index < HeldVerticalSpeedCount(*CurrentAcqData()))) {
            TAcqData& settings = *CurrentAcqData();
            // Selecting the index already held succeeds without marking the settings as changed.
            if (index != settings.v_readout_index) {
                settings.v_readout_index = index;
                // The table holds microseconds and this field seconds, so 0.5 is stored as
                // 0.0000005. The product is formed in double and rounded to float once.
                settings.data_v_shift_speed = static_cast<float>(
                    static_cast<double>(settings.v_readout_speed[index]) * kSecondsPerMicrosecond);
                // Both shift speed fields must follow the index together; updating one alone would
                // leave the record with two different speeds.
                settings.dummy_v_shift_speed = settings.data_v_shift_speed;
                MarkCurrentSettingsChanged();
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
