// GetNumberHSSpeeds, GetHSSpeed and ovsys_MapToAcqDataSpeedIndex: the horizontal speeds an AD
// channel offers an output amplifier, counted from the fastest usable one, and the combined-list
// entry of such a speed. They only read the current slot's settings record; no lock.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

constexpr int32_t kConventionalKind = 1;
constexpr int kAllowedSpeeds = 8;

int32_t HeldSpeedCount(const TChannelRecord& record) {
    return std::clamp(record.mNumSpeeds, 0, TChannelRecord::kMaxSpeeds);
}

int32_t UsableSpeedCount(const TAcqData& settings, int channel, int amplifier) {
    const int32_t held = HeldSpeedCount(settings.mADChannel[channel]);
    int32_t usable = 0;
    for (int32_t position = 0; position < held; ++position) {
        usable += settings.IsHSSpeedAllowed(channel, amplifier, position) ? 1 : 0;
    }
    return usable;
}

// Without the sequencer family the list holds reciprocal times per pixel: the time in whole
// microseconds, halves upwards. None for an entry that is no rate.
bool WholeMicrosecondsOf(float rate, float& microseconds) {
    if (!(rate > 0.0f) || !std::isfinite(rate)) {
        return false;
    }
    microseconds = std::floor(static_cast<float>(1.0 / rate + 0.5));
    return true;
}

// The usable speed `index` (already within the usable count `usable`) of a sequencer-family
// channel. A Vexa Ultra reads its allowed list, which holds eight speeds.
bool UsableSpeed(const TAcqData& settings, bool vexaUltra, int channel, int amplifier, int index,
                 int32_t usable, float& speed) {
    if (vexaUltra) {
        if (index >= kAllowedSpeeds) {
            return false;
        }
        speed = settings.GetAmplifierType(amplifier) == kConventionalKind
                    ? settings.mAllowedConvSpeeds[index]
                    : settings.mAllowedEMSpeeds[index];
        return true;
    }
    // Fastest first, whatever order the channel's table holds: "N"-coded pattern files list
    // their speeds ascending, the fixed tables descending, and the setters count from the
    // fastest.
    const TChannelRecord& record = settings.mADChannel[channel];
    std::vector<float> speeds;
    for (int32_t position = 0; position < HeldSpeedCount(record); ++position) {
        if (settings.IsHSSpeedAllowed(channel, amplifier, position)) {
            speeds.push_back(record.mSpeeds[position]);
        }
    }
    if (index >= std::ssize(speeds) || std::cmp_not_equal(speeds.size(), usable)) {
        return false;
    }
    std::ranges::stable_sort(speeds, std::greater<>());
    speed = speeds[static_cast<std::size_t>(index)];
    return true;
}

}  // namespace

unsigned int GetNumberHSSpeeds(int channel, int amplifier, int* pspeeds) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  amplifier[ %d ]  pspeeds[%p ]\n", channel, amplifier,
                    static_cast<void*>(pspeeds));
        if (call.RequireParameter(3, pspeeds != nullptr)) {
            *pspeeds = 0;
            const TAcqData* const settings = CurrentAcqData();
            if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
                call.RequireParameter(1, IsHeldChannel(*settings, channel)) &&
                call.RequireParameter(2, IsHeldAmplifier(*settings, amplifier))) {
                *pspeeds = settings->bVexa == 0 ? HeldCombinedSpeedCount(*settings)
                                                : UsableSpeedCount(*settings, channel, amplifier);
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
            float value = 0.0f;
            if (settings.bVexa == 0) {
                const bool held = index >= 0 && index < HeldCombinedSpeedCount(settings);
                if (call.RequireParameter(3, held) &&
                    call.RequireParameter(
                        3, WholeMicrosecondsOf(settings.readout_speed[index], value))) {
                    *speed = value;
                }
            } else if (call.RequireParameter(1, IsHeldChannel(settings, channel)) &&
                       call.RequireParameter(2, IsHeldAmplifier(settings, amplifier))) {
                int usable = 0;
                const bool counted =
                    GetNumberHSSpeeds(channel, amplifier, &usable) == kResultSuccess;
                if (call.RequireParameter(3,
                                          counted && usable >= 1 && index >= 0 && index < usable) &&
                    call.RequireParameter(
                        3, UsableSpeed(settings, CurrentMicro()->IsVexaUltra(), channel, amplifier,
                                       index, usable, value))) {
                    *speed = value;
                }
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
            if ((settings != nullptr || call.Fail(kResultNotInitialised)) &&
                call.RequireParameter(1, IsHeldChannel(*settings, _i_channel)) &&
                call.RequireParameter(2, IsHeldAmplifier(*settings, _i_amplifier))) {
                const uint32_t counted = GetNumberHSSpeeds(_i_channel, _i_amplifier, &usable);
                if (counted != kResultSuccess) {
                    call.Fail(counted);
                }
            }
            if (call.RequireParameter(3,
                                      _i_channelSpeedIndex >= 0 && _i_channelSpeedIndex < usable)) {
                if (settings->bVexa == 0) {
                    // The usable index of the combined list is its own entry: whole
                    // microseconds are never compared with the list's MHz.
                    *_i_acqdataSpeedIndex = _i_channelSpeedIndex;
                } else {
                    float speed = 0.0f;
                    GetHSSpeed(_i_channel, _i_amplifier, _i_channelSpeedIndex, &speed);
                    const int32_t entries = HeldCombinedSpeedCount(*settings);
                    for (int32_t entry = 0; entry < entries; ++entry) {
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
