// GetNumberADChannels, GetNumberAmp, IsAmplifierAvailable and SetOutputAmplifier: the AD channel
// and output amplifier counts of the current camera, whether an amplifier suits the present
// readout settings, and selecting one (which may move the speed selection to a speed the new
// amplifier can use). No lock; nothing reaches the head until the settings are next applied.
#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

constexpr uint32_t kResultAmplifierNotAvailable = 20100;
constexpr int32_t kEMKind = 0;
constexpr int32_t kOvidaType = 14;

// The count functions' pattern: null output 20066 before anything else, 0 written, then the
// slot state.
template <class Count>
void WriteCount(TApiCall& call, int* output, Count count) {
    if (!call.RequireParameter(1, output != nullptr)) {
        return;
    }
    *output = 0;
    if (call.RequireSlotSetUp() && call.RequireSlotRecords()) {
        *output = count(*CurrentAcqData());
    }
}

// The four tests of a sequencer-family camera; every test runs, any failure gives 20100.
uint32_t AmplifierAvailability(const TAcqData& settings, const TCameraCapabilities& capabilities,
                               int amplifier) {
    bool available = true;
    int amplifiers = 0;
    GetNumberAmp(&amplifiers);
    available = available && amplifier >= 0 && amplifier < amplifiers;
    const bool selected = HasSelectedCombinedSpeed(settings);
    const int32_t index = settings.readout_index;
    if (amplifier > 0) {
        // A speed that does not compare with the limit is beyond it.
        available = available && selected && settings.readout_speed[index] <= settings.mMaxHRSpeed;
    }
    if (settings.GetAmplifierType(amplifier) == kEMKind) {
        available = available && selected && IsCombinedEntryAllowed(settings, index, 0);
    }
    if (capabilities.GetCameraType() == kOvidaType && amplifier > 0) {
        available = available && settings.mode != 6 && settings.mode != 7;
    }
    return available ? kResultSuccess : kResultAmplifierNotAvailable;
}

}  // namespace

unsigned int GetNumberADChannels(int* channels) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channels[%p ]\n", static_cast<void*>(channels));
        WriteCount(call, channels, [](const TAcqData& settings) { return settings.mNumChannels; });
        return call.Finish("Result: ui ret[ %u ]  channels[ %d ]\n", call.GetResult(),
                           channels != nullptr ? *channels : 0);
    });
}

unsigned int GetNumberAmp(int* amp) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: amp[%p ]\n", static_cast<void*>(amp));
        WriteCount(call, amp, [](const TAcqData& settings) { return settings.mNumAmplifiers; });
        return call.Finish("Result: ui ret[ %u ]  numberAmp[ %d ]\n", call.GetResult(),
                           amp != nullptr ? *amp : 0);
    });
}

unsigned int IsAmplifierAvailable(int _i_amp) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _i_amp[ %d ]\n", _i_amp);
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() && CurrentAcqData()->bVexa != 0) {
            // The Ovida test asks the capability record, which a device-only slot lacks.
            if (const TCameraCapabilities* const capabilities = CurrentCapabilities()) {
                call.SetResult(AmplifierAvailability(*CurrentAcqData(), *capabilities, _i_amp));
            } else {
                call.Fail(kResultDeviceOnly);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetOutputAmplifier(int type) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: type[ %d ]\n", type);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords() &&
            call.RequireParameter(1, IsHeldAmplifier(*CurrentAcqData(), type))) {
            TAcqData& settings = *CurrentAcqData();
            if (type != settings.mAmplifier) {
                settings.mAmplifier = type;
                if (HasSelectedCombinedSpeed(settings)) {
                    const int32_t selected = settings.readout_index;
                    const int32_t channel = settings.readout_channel[selected];
                    int usable = 0;
                    GetNumberHSSpeeds(channel, type, &usable);
                    // The selection moves to the channel's fastest usable speed only when its
                    // place among the channel's own entries lies beyond the usable ones; a
                    // channel without usable speeds keeps it (IsAmplifierAvailable then refuses
                    // the amplifier). Places count the channel's entries only: another
                    // channel's speeds may lie between them.
                    const int32_t target = EntryAtPlaceInChannel(settings, channel, usable - 1);
                    if (usable >= 1 && PlaceInChannel(settings, selected) >= usable &&
                        target >= 0) {
                        SelectCombinedSpeed(settings, target);
                    }
                }
                MarkCurrentSettingsChanged();
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
