// The pre-amplifier gain calls: whether a gain index suits an AD channel, amplifier and speed,
// selecting one, and the count, factor, text and sensitivity of the current readout's gains. Each
// head takes its gains from one source: the per-speed gain map, the per-channel gain table, or the
// settings' own list. No lock; the head gets the gain with the next set-up.
#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"
#include "head/PreAmpGainMap.h"
#include "settings/CountConvert.h"
#include "settings/PreAmpGainTable.h"
#include "util/SafeString.h"

namespace {

// Answers questions about pre-amplifier gains and records the chosen one. GainSourceOf decides
// where a head's gains come from, and the count, the availability test, the selection and the
// factor all branch on its answer, so a new source must be handled in each. Callers name a speed
// by its index among the usable speeds of a channel and amplifier, while the settings, map and
// tables use its entry in the combined list; the calls translate between the two.
// IsPreAmpGainAvailable is the common gate: SetPreAmpGain and GetPreAmpGain go through it before
// they touch a gain.
enum class TGainSource { perSpeed, perChannel, everyGain, settings };

// The order is the priority: a head with per-speed gains uses the map even if it also has a table
// for the channel, and the head family counts only when it has neither.
TGainSource GainSourceOf(const Micro& micro, int channel) {
    if (micro.HasPerSpeedPreAmpGains()) {
        return TGainSource::perSpeed;
    }
    if (micro.HasPerChannelPreAmpGains(channel)) {
        return TGainSource::perChannel;
    }
    if (micro.IsOvida() || micro.IsUSBQuell()) {
        return TGainSource::everyGain;
    }
    return TGainSource::settings;
}

// The answer for combined-list speed `speed` (-1: none the channel holds, never available).
bool IsGainAvailableAt(TAcqData& settings, Micro& micro, int channel, int amplifier, int32_t speed,
                       int gain) {
    // Keeps a failed translation (-1) or a stale entry from reaching the map, table or settings
    // lookups below.
    if (speed < 0 || speed >= HeldCombinedSpeedCount(settings)) {
        return false;
    }
    switch (GainSourceOf(micro, channel)) {
        case TGainSource::perSpeed: {
            // A head that claims the map but holds none has no available gain. SetPreAmpGain
            // relies on this when it uses the map without a test of its own.
            TPreAmpGainMap* const map = micro.GetPreAmpGainMap();
            return map != nullptr && map->IsGainAvailable(speed, gain, amplifier);
        }
        case TGainSource::perChannel: {
            // GainFactor likewise uses the table untested, because a missing one is answered as
            // unavailable here. This lookup takes only speed and gain; the channel mattered when
            // the source was chosen.
            const TPreAmpGainTable* const table = micro.GetPreAmpGainTable();
            return table != nullptr && table->IsGainAvailable(speed, gain);
        }
        // The gain index is not looked at here; IsPreAmpGainAvailable has already held it below
        // the gain count.
        case TGainSource::everyGain:
            return true;
        case TGainSource::settings:
            return settings.IsPreAmpGainUsable(channel, amplifier, speed, gain);
    }
    return false;
}

}  // namespace

// Returns nothing, so a caller cannot see a failure: with a null pointer, no head or no settings,
// *count stays as it was. Callers should therefore set it to a fallback first, as
// IsPreAmpGainAvailable does.
void GetNumberPreAmpGainsForChannel(int channel, int* count) {
    TApiCall::GuardedAs("GetNumberPreAmpGains", kResultSuccess, [&](TApiCall& call) {
        call.Params("Params: _i_channel[ %d ], _pi_numGains[%p ]\n", channel,
                    static_cast<void*>(count));
        Micro* const micro = CurrentMicro();
        const TAcqData* const settings = CurrentAcqData();
        if (count == nullptr || micro == nullptr || settings == nullptr) {
            return call.GetResult();
        }
        switch (GainSourceOf(*micro, channel)) {
            case TGainSource::perSpeed:
                *count = TPreAmpGainMap::kGains;
                break;
            case TGainSource::perChannel:
                *count = micro->GetPreAmpGainTable() != nullptr
                             ? micro->GetPreAmpGainTable()->GetNumberGains()
                             : 0;
                break;
            // Serves both everyGain and settings: the heads for which every gain is available
            // still take their count from the settings.
            default:
                *count = settings->GetPreAmpGainCount();
                break;
        }
        return call.GetResult();
    });
}

// Tells two kinds of no apart: an argument out of range gives a parameter error, while valid
// arguments whose combination is unavailable give success with *status 0. The pointer is tested
// first so that *status is 0 on each later refusal.
unsigned int IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  amplifier[ %d ]  index[ %d ]  pa[ %d ]  status[%p ]\n",
                    channel, amplifier, index, pa, static_cast<void*>(status));
        if (call.RequireParameter(5, status != nullptr)) {
            *status = 0;
            // Starting from 0 makes any index fail the range test if the count is not written.
            int speeds = 0;
            GetNumberHSSpeeds(channel, amplifier, &speeds);
            if (call.RequireSlotSetUp() && call.RequireNotAcquiring() &&
                call.RequireSlotRecords() &&
                call.RequireParameter(1, IsHeldChannel(*CurrentAcqData(), channel)) &&
                call.RequireParameter(2, IsHeldAmplifier(*CurrentAcqData(), amplifier)) &&
                call.RequireParameter(3, index >= 0 && index < speeds)) {
                int gains = 1;
                GetNumberPreAmpGainsForChannel(channel, &gains);
                if (call.RequireParameter(4, pa >= 0 && pa < gains)) {
                    TAcqData& settings = *CurrentAcqData();
                    Micro& micro = *CurrentMicro();
                    // Index counts only the speeds usable with this channel and amplifier, so it
                    // must become a combined-list entry before the gain sources can be asked.
                    const int32_t speed =
                        CombinedEntryOfUsableSpeed(settings, channel, amplifier, index);
                    *status =
                        IsGainAvailableAt(settings, micro, channel, amplifier, speed, pa) ? 1 : 0;
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  status[ %d ]\n", call.GetResult(),
                           status != nullptr ? *status : 0);
    });
}

// The call starts out with kResultParameter1Invalid, the last argument of Guarded. A missing speed
// selection or an unavailable gain sets no code of its own and so ends with that one; success has
// to be set explicitly.
unsigned int SetPreAmpGain(int index) {
    return TApiCall::Guarded(
        [&](TApiCall& call) {
            call.Params("Params: index[ %d ]\n", index);
            if (call.RequireSlotSetUp() && call.RequireNotAcquiring() &&
                call.RequireSlotRecords() && HasSelectedCombinedSpeed(*CurrentAcqData())) {
                TAcqData& settings = *CurrentAcqData();
                Micro& micro = *CurrentMicro();
                // The stored selection is already a combined-list entry, and
                // HasSelectedCombinedSpeed has to pass before it may index readout_channel.
                const int32_t speed = settings.readout_index;
                const int amplifier = settings.mAmplifier;
                const int channel = settings.readout_channel[speed];
                int usable = 0;
                // The availability call expects the channel's own speed index, so the entry is
                // translated back here and forth again inside it.
                ovsys_MapToChannelSpeedIndex(channel, amplifier, speed, &usable);
                int status = 0;
                // Only the status is used. A refusal inside the call leaves it 0 and so counts as
                // unavailable.
                IsPreAmpGainAvailable(channel, amplifier, usable, index, &status);
                if (status == 1) {
                    call.SetResult(kResultSuccess);
                    switch (GainSourceOf(micro, channel)) {
                        case TGainSource::perSpeed:
                            // The map keeps a gain for each speed, so this choice applies to the
                            // selected speed alone. The change is marked even when the same gain
                            // is set again, unlike in the two cases below.
                            micro.GetPreAmpGainMap()->SetGain(speed, index);
                            MarkCurrentSettingsChanged();
                            break;
                        case TGainSource::perChannel:
                            // This index is kept apart from mPreAmpGainIndex, which serves the
                            // heads without map or table. An unchanged index does not mark the
                            // settings, which spares a needless re-application.
                            if (index != settings.mPreAmpGainRequestIndex) {
                                settings.mPreAmpGainRequestIndex = index;
                                MarkCurrentSettingsChanged();
                            }
                            break;
                        default:
                            if (index != settings.mPreAmpGainIndex) {
                                settings.mPreAmpGainIndex = index;
                                MarkCurrentSettingsChanged();
                            }
                            break;
                    }
                }
            }
            return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
        },
        kResultParameter1Invalid);
}

namespace {

// Bounds the reads of the settings' own factor list; GainFactor answers 0 for an index beyond it.
constexpr int kPreAmpGainFactors = 16;

// The factor of available gain `index` at the current channel, amplifier and speed.
float GainFactor(TAcqData& settings, Micro& micro, int channel, int index) {
    switch (GainSourceOf(micro, channel)) {
        case TGainSource::perSpeed:
            // The map source gives a plain ordinal, not a measured factor: index 0 gives 1 and
            // index 2 gives 3.
            return static_cast<float>(index + 1);
        case TGainSource::perChannel: {
            const TPreAmpGainTable* const table = micro.GetPreAmpGainTable();
            const float gain = table->GetGain(index);
            // Factors are relative to the lowest gain at the selected speed: a gain of 4 over a
            // lowest of 2 gives 2. A lowest of 0 or less cannot be divided by, so the gain is then
            // returned as it is.
            const float lowest = table->GetMinimumGain(settings.readout_index);
            return lowest > 0.0f ? gain / lowest : gain;
        }
        default:
            return index < kPreAmpGainFactors ? settings.mPreAmpGain[index] : 0.0f;
    }
}

}  // namespace

// Has no acquisition check, so the count can be read during a series, while GetPreAmpGain refuses.
// Without a selected speed it answers success with 0 gains.
unsigned int GetNumberPreAmpGains(int* noGains) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: noGains[%p ]\n", static_cast<void*>(noGains));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(1, noGains != nullptr)) {
            const TAcqData& settings = *CurrentAcqData();
            if (HasSelectedCombinedSpeed(settings)) {
                GetNumberPreAmpGainsForChannel(settings.readout_channel[settings.readout_index],
                                               noGains);
            } else {
                *noGains = 0;
            }
        }
        return call.Finish("Result: ui ret[ %u ]  noGains[ %d ]\n", call.GetResult(),
                           noGains != nullptr ? *noGains : 0);
    });
}

unsigned int GetPreAmpGain(int index, float* gain) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: index[ %d ]  gain[%p ]\n", index, static_cast<void*>(gain));
        // The pointer is tested before the speed selection, so a null pointer is reported as
        // parameter 2 even when no speed is selected.
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords() &&
            call.RequireParameter(2, gain != nullptr) &&
            call.RequireParameter(1, HasSelectedCombinedSpeed(*CurrentAcqData()))) {
            TAcqData& settings = *CurrentAcqData();
            const int amplifier = settings.mAmplifier;
            const int channel = settings.readout_channel[settings.readout_index];
            int usable = 0;
            ovsys_MapToChannelSpeedIndex(channel, amplifier, settings.readout_index, &usable);
            int status = 0;
            IsPreAmpGainAvailable(channel, amplifier, usable, index, &status);
            // Whatever kept the status from being 1 is reported as a bad index, and *gain is left
            // unwritten.
            if (call.RequireParameter(1, status == 1)) {
                *gain = GainFactor(settings, *CurrentMicro(), channel, index);
            }
        }
        return call.Finish("Result: ui ret[ %u ]  gain[ %f ]\n", call.GetResult(),
                           gain != nullptr ? static_cast<double>(*gain) : 0.0);
    });
}

unsigned int GetPreAmpGainText(int _i_pagIndex, char* _pc_preAmpText, int _i_bufferLen) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _i_pagIndex[ %d ]  _pc_preAmpText[%p ]  _i_bufferLen[ %d ]\n",
                    _i_pagIndex, static_cast<void*>(_pc_preAmpText), _i_bufferLen);
        // Read ahead of the checks because the index test needs it. If the count call refuses,
        // gains stays 0 and no index can pass.
        int gains = 0;
        GetNumberPreAmpGains(&gains);
        const TCameraCapabilities* const capabilities = CurrentCapabilities();
        // The null test on the capabilities must stay ahead of SetFunctionBit9, which is called
        // through that pointer.
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(1, _i_pagIndex >= 0 && _i_pagIndex < gains) &&
            call.RequireParameter(2, _pc_preAmpText != nullptr) &&
            call.RequireParameter(3, _i_bufferLen >= 1) &&
            (capabilities != nullptr || call.Fail(kResultDeviceOnly)) &&
            call.RequireSupported(capabilities->SetFunctionBit9())) {
            // The length is known to be at least 1, so the cast cannot turn a negative number into
            // a huge size.
            const auto size = static_cast<std::size_t>(_i_bufferLen);
            // These heads get a numbered label, so index 0 reads "Gain 1". No factor is read, and
            // the text is therefore available during an acquisition too.
            if (capabilities->FeatureBit23()) {
                SafeSprintf(_pc_preAmpText, size, "Gain %i", _i_pagIndex + 1);
            } else {
                float factor = 0.0f;
                const uint32_t result = GetPreAmpGain(_i_pagIndex, &factor);
                // A factor that could not be read leaves the buffer as it was.
                if (result != kResultSuccess) {
                    // GetPreAmpGain applies stricter checks than this call, such as the one
                    // against a running acquisition, and its code is passed on.
                    call.Fail(result);
                } else {
                    // %g drops trailing zeros: 2.0 becomes "2x" and 1.5 becomes "1.5x".
                    SafeSprintf(_pc_preAmpText, size, "%gx", static_cast<double>(factor));
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  preAmpText[ %s ]\n", call.GetResult(),
                           _pc_preAmpText != nullptr && _i_bufferLen >= 1 ? _pc_preAmpText : "");
    });
}

// Success does not mean that a sensitivity was found. A head without the Vexa flag, settings
// without a count converter, or a speed that names no entry all give 0 with a success code.
unsigned int GetSensitivity(int _i_channel, int _i_horzShift, int _i_amplifier, int _i_preampIndex,
                            float* _f_sensitivity) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params(
            "Params: _i_channel[ %d ] _i_horzShift[ %d ] _i_amplifier[ %d ] "
            "_i_preampIndex[ %d ] _f_sensitivity[%p ]\n",
            _i_channel, _i_horzShift, _i_amplifier, _i_preampIndex,
            static_cast<void*>(_f_sensitivity));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireParameter(5, _f_sensitivity != nullptr)) {
            TAcqData& settings = *CurrentAcqData();
            *_f_sensitivity = 0.0f;
            const TCountConvert* const table = settings.GetCountConvert();
            if (settings.bVexa != 0 && table != nullptr) {
                int usable = 0;
                GetNumberHSSpeeds(_i_channel, _i_amplifier, &usable);
                // A speed index outside the channel's usable speeds names no entry.
                if (_i_horzShift >= 0 && _i_horzShift < usable) {
                    const int32_t speed = CombinedEntryOfUsableSpeed(settings, _i_channel,
                                                                     _i_amplifier, _i_horzShift);
                    // A speed that maps to no combined-list entry comes back negative and must not
                    // reach the table; the 0 written above then stands.
                    if (speed >= 0) {
                        *_f_sensitivity =
                            table->GetSensitivity(speed, _i_preampIndex, _i_amplifier);
                    }
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  sensitivity[ %f ]\n", call.GetResult(),
                           _f_sensitivity != nullptr ? static_cast<double>(*_f_sensitivity) : 0.0);
    });
}
