// GetNumberHSSpeeds, GetHSSpeed and ovsys_MapToAcqDataSpeedIndex: the horizontal speeds an AD
// channel offers an output amplifier, counted from the fastest usable one, and the combined-list
// entry of such a speed. They only read the current slot's settings record; no lock.
#include <optional>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"
#include "settings/CountConvert.h"

// Lists the horizontal speeds usable for a channel and amplifier pair, and translates an index in
// that list into a speed or into an entry of the combined list. The count from GetNumberHSSpeeds
// bounds the index: ovsys_MapToAcqDataSpeedIndex always asks for it, GetHSSpeed only when bVexa is
// set. Both go through the public function, so its checks run again inside theirs. With bVexa set,
// the mapping also calls GetHSSpeed and searches the combined list for the speed it gets. The
// settings record is only read.
unsigned int GetNumberHSSpeeds(int channel, int amplifier, int* pspeeds) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  amplifier[ %d ]  pspeeds[%p ]\n", channel, amplifier,
                    static_cast<void*>(pspeeds));
        // The pointer is checked ahead of the slot so that a call refused for the slot, channel or
        // amplifier still leaves 0 in the output. The settings pointer is fetched early but
        // dereferenced only after RequireSlotRecords has passed, so the order of the && operands
        // matters.
        if (call.RequireParameter(3, pspeeds != nullptr)) {
            *pspeeds = 0;
            const TAcqData* const settings = CurrentAcqData();
            if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
                call.RequireParameter(1, IsHeldChannel(*settings, channel)) &&
                call.RequireParameter(2, IsHeldAmplifier(*settings, amplifier))) {
                *pspeeds = UsableHSSpeedCount(*settings, channel, amplifier);
            }
        }
        return call.Finish("Result: ui ret[ %u ]  speeds[ %d ]\n", call.GetResult(),
                           pspeeds != nullptr ? *pspeeds : 0);
    });
}

unsigned int GetHSSpeed(int channel, int amplifier, int index, float* speed) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  amplifier[ %d ]  index[ %d ]  speed[%p ]\n", channel,
                    amplifier, index, static_cast<void*>(speed));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(4, speed != nullptr)) {
            const TAcqData& settings = *CurrentAcqData();
            const bool vexaUltra = CurrentMicro()->IsVexaUltra();
            std::optional<float> value;
            // Without bVexa the channel and amplifier go to UsableHSSpeed unchecked, and an empty
            // answer is reported against parameter 3. With bVexa they are checked first, so a bad
            // one is reported under its own number.
            if (settings.bVexa == 0) {
                value = UsableHSSpeed(settings, vexaUltra, channel, amplifier, index);
            } else if (call.RequireParameter(1, IsHeldChannel(settings, channel)) &&
                       call.RequireParameter(2, IsHeldAmplifier(settings, amplifier))) {
                int usable = 0;
                const bool counted =
                    GetNumberHSSpeeds(channel, amplifier, &usable) == kResultSuccess;
                // With 3 usable speeds, indexes 0 to 2 pass; index 3, a negative index or a failed
                // count leaves the value empty, which the check below turns into a parameter 3
                // failure.
                if (counted && index >= 0 && index < usable) {
                    value = UsableHSSpeed(settings, vexaUltra, channel, amplifier, index);
                }
            }
            // Testing the result first skips the parameter 3 check when the channel or amplifier
            // was already refused. The caller's speed is written only when there is a value.
            if (call.GetResult() == kResultSuccess && call.RequireParameter(3, value.has_value())) {
                *speed = *value;
            }
        }
        return call.Finish("Result: ui ret[ %u ]  speed[ %f ]\n", call.GetResult(),
                           speed != nullptr ? static_cast<double>(*speed) : 0.0);
    });
}

unsigned int ovsys_MapToAcqDataSpeedIndex(int _i_channel, int _i_amplifier,
                                          int _i_channelSpeedIndex, int* _i_acqdataSpeedIndex) {
    return TApiCall::GuardedAs("ovsys_MapToAcqDataSpeedIndex", kResultSuccess, [&](TApiCall& call) {
        call.Params(
            "Params: _i_channel[ %d ]  _i_amplifier[ %d ]  _i_channelSpeedIndex[ %d ] "
            "_i_acqdataSpeedIndex[ %d ]\n",
            _i_channel, _i_amplifier, _i_channelSpeedIndex,
            _i_acqdataSpeedIndex != nullptr ? *_i_acqdataSpeedIndex : 0);
        const TAcqData* const settings = CurrentAcqData();
        if (call.RequireParameter(4, _i_acqdataSpeedIndex != nullptr)) {
            *_i_acqdataSpeedIndex = 0;
            int usable = 0;
            // The chain has to stop at a missing settings record, because the operands after it
            // dereference the pointer.
            if ((settings != nullptr || call.Fail(kResultNotInitialised)) &&
                call.RequireParameter(1, IsHeldChannel(*settings, _i_channel)) &&
                call.RequireParameter(2, IsHeldAmplifier(*settings, _i_amplifier))) {
                const uint32_t counted = GetNumberHSSpeeds(_i_channel, _i_amplifier, &usable);
                if (counted != kResultSuccess) {
                    call.Fail(counted);
                }
            }
            // After any earlier failure usable is still 0, so no index passes, not even 0. That
            // also keeps the code below from reaching a null settings pointer.
            if (call.RequireParameter(3,
                                      _i_channelSpeedIndex >= 0 && _i_channelSpeedIndex < usable)) {
                if (settings->bVexa == 0) {
                    // The usable index of the combined list is its own entry: whole
                    // microseconds are never compared with the list's MHz.
                    *_i_acqdataSpeedIndex = _i_channelSpeedIndex;
                } else {
                    float speed = 0.0f;
                    // The index counts within one channel and amplifier, while the combined list
                    // has its own order, so the speed value is what links the two.
                    GetHSSpeed(_i_channel, _i_amplifier, _i_channelSpeedIndex, &speed);
                    const int32_t entries = HeldCombinedSpeedCount(*settings);
                    for (int32_t entry = 0; entry < entries; ++entry) {
                        // The first match wins, so a speed listed twice maps to its lower entry.
                        // If the list holds 30, 20 and 10 and the index stands for 20, the answer
                        // is entry 1.
                        if (IsSameSpeed(speed, settings->readout_speed[entry])) {
                            *_i_acqdataSpeedIndex = entry;
                            break;
                        }
                    }
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  acqdataSpeedIndex[ %d ]\n", call.GetResult(),
                           _i_acqdataSpeedIndex != nullptr ? *_i_acqdataSpeedIndex : 0);
    });
}
