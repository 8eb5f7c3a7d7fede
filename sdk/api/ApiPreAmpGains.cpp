// IsPreAmpGainAvailable and SetPreAmpGain: whether a pre-amplifier gain index suits an AD
// channel, amplifier and speed, and selecting one for the current readout. Each head takes its
// gains from one source: the per-speed gain map, the per-channel gain table, or the settings'
// own list. No lock; the head gets the gain with the next set-up.
#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/PreAmpGainMap.h"
#include "api/PreAmpGainTable.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

enum class TGainSource { perSpeed, perChannel, everyGain, settings };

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
    if (speed < 0 || speed >= HeldCombinedSpeedCount(settings)) {
        return false;
    }
    switch (GainSourceOf(micro, channel)) {
        case TGainSource::perSpeed: {
            TPreAmpGainMap* const map = micro.GetPreAmpGainMap();
            return map != nullptr && map->IsGainAvailable(speed, gain, amplifier);
        }
        case TGainSource::perChannel: {
            const TPreAmpGainTable* const table = micro.GetPreAmpGainTable();
            return table != nullptr && table->IsGainAvailable(speed, gain);
        }
        case TGainSource::everyGain:
            return true;
        case TGainSource::settings:
            return settings.IsPreAmpGainUsable(channel, amplifier, speed, gain);
    }
    return false;
}

}  // namespace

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
            default:
                *count = settings->GetPreAmpGainCount();
                break;
        }
        return call.GetResult();
    });
}

unsigned int IsPreAmpGainAvailable(int channel, int amplifier, int index, int pa, int* status) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]  amplifier[ %d ]  index[ %d ]  pa[ %d ]  status[%p ]\n",
                    channel, amplifier, index, pa, static_cast<void*>(status));
        if (call.RequireParameter(5, status != nullptr)) {
            *status = 0;
            int speeds = 0;
            GetNumberHSSpeeds(channel, amplifier, &speeds);
            if (call.RequireSlotSetUp() && call.RequireNotAcquiring() &&
                call.RequireSlotRecords() &&
                call.RequireParameter(1, IsHeldChannel(*CurrentAcqData(), channel)) &&
                call.RequireParameter(
                    2, amplifier >= 0 && amplifier < CurrentAcqData()->mNumAmplifiers) &&
                call.RequireParameter(3, index >= 0 && index < speeds)) {
                int gains = 1;
                GetNumberPreAmpGainsForChannel(channel, &gains);
                if (call.RequireParameter(4, pa >= 0 && pa < gains)) {
                    TAcqData& settings = *CurrentAcqData();
                    Micro& micro = *CurrentMicro();
                    const int32_t speed = CombinedEntryOfUsableSpeed(
                        settings, micro.IsVexaUltra(), channel, amplifier, index, speeds);
                    *status =
                        IsGainAvailableAt(settings, micro, channel, amplifier, speed, pa) ? 1 : 0;
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  status[ %d ]\n", call.GetResult(),
                           status != nullptr ? *status : 0);
    });
}

unsigned int SetPreAmpGain(int index) {
    return TApiCall::Guarded(
        [&](TApiCall& call) {
            call.Params("Params: index[ %d ]\n", index);
            if (call.RequireSlotSetUp() && call.RequireNotAcquiring() &&
                call.RequireSlotRecords() && HasSelectedCombinedSpeed(*CurrentAcqData())) {
                TAcqData& settings = *CurrentAcqData();
                Micro& micro = *CurrentMicro();
                const int32_t speed = settings.readout_index;
                const int amplifier = settings.mAmplifier;
                const int channel = settings.readout_channel[speed];
                int usable = 0;
                ovsys_MapToChannelSpeedIndex(channel, amplifier, speed, &usable);
                int status = 0;
                IsPreAmpGainAvailable(channel, amplifier, usable, index, &status);
                if (status == 1) {
                    call.SetResult(kResultSuccess);
                    switch (GainSourceOf(micro, channel)) {
                        case TGainSource::perSpeed:
                            micro.GetPreAmpGainMap()->SetGain(speed, index);
                            MarkCurrentSettingsChanged();
                            break;
                        case TGainSource::perChannel:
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
