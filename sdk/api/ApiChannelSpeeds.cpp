// SetADChannel, SetHSSpeed and ovsys_MapToChannelSpeedIndex: choosing the current camera's AD
// channel (through the combined speed list's selected entry, whose owner it is) and horizontal
// speed, and the usable speed index of a combined-list entry. No lock.
#include <array>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"
#include "settings/CountConvert.h"

namespace {

// The code for a held channel that has no speed the selected amplifier may use; the channel number
// itself is valid then, so the parameter code would mislead the caller.
constexpr uint32_t kResultNoUsableSpeed = kResultError;
// ReapplyPixelDepth tries these from first to last, so the smallest depth that the new speed
// accepts wins.
constexpr std::array<int, 3> kPixelDepths{16, 18, 20};

// The channel's fastest speed the selected amplifier may use, walking the combined list from
// its fastest entry; -1 when there is none.
int32_t FastestUsableEntry(const TAcqData& settings, int32_t channel) {
    // Walking down makes the first match the answer. With readout_channel {0, 1, 0, 1} and channel
    // 0, entry 3 is skipped, entry 2 is returned if mAmplifier may use it, and otherwise entry 0
    // is tried. An empty list never enters the loop and gives -1.
    for (int32_t entry = HeldCombinedSpeedCount(settings) - 1; entry >= 0; --entry) {
        if (settings.readout_channel[entry] != channel) {
            continue;
        }
        if (IsCombinedEntryAllowed(settings, entry, settings.mAmplifier)) {
            return entry;
        }
    }
    return -1;
}

// After a new speed: keep the pixel depth when the speed offers it, else the first it offers.
void ReapplyPixelDepth(const TAcqData& settings) {
    // Has to run after SelectCombinedSpeed, so that the depth is judged against the new speed. A
    // refusal of every depth is not reported: SetHSSpeed keeps its own result.
    if (SetBitsPerPixel(settings.mBitsPerPixel) == kResultSuccess) {
        return;
    }
    for (const int depth : kPixelDepths) {
        if (SetBitsPerPixel(depth) == kResultSuccess) {
            return;
        }
    }
}

// What a failing SetHSSpeed puts back: the amplifier switch may have moved the selection.
struct TSpeedSelection {
    // Must be taken before ResolveChannelSpeed runs; a later copy could already hold the switched
    // amplifier and the entry that came with it.
    explicit TSpeedSelection(const TAcqData& settings)
        : amplifier(settings.mAmplifier),
          index(settings.readout_index),
          dataShift(settings.data_h_shift_speed),
          dummyShift(settings.dummy_h_shift_speed),
          changed(gSlotSettingsChanged[CurrentSlotIndex()].load()) {}

    // Writes the fields back directly, without the setters and their checks. The changed flag
    // returns to its earlier value and not to 0, so a change marked by a previous call is still
    // pending afterwards.
    void Restore(TAcqData& settings) const {
        settings.mAmplifier = amplifier;
        settings.readout_index = index;
        settings.data_h_shift_speed = dataShift;
        settings.dummy_h_shift_speed = dummyShift;
        gSlotSettingsChanged[CurrentSlotIndex()].store(changed);
    }

    int32_t amplifier;
    int32_t index;
    float dataShift;
    float dummyShift;
    uint8_t changed;
};

// Steps of a sequencer-family camera: amplifier, then the channel's usable speed `index`.
// The combined-list entry, or the failing code.
uint32_t ResolveChannelSpeed(TAcqData& settings, int type, int index, int32_t& entry) {
    // Read before the amplifier switch, which may move the selection and with it the channel.
    // Without a selected entry the channel is -1, and GetNumberHSSpeeds below is left to judge it.
    const int32_t channel =
        HasSelectedCombinedSpeed(settings) ? settings.readout_channel[settings.readout_index] : -1;
    if (SetOutputAmplifier(type) != kResultSuccess) {
        return kResultParameter1Invalid;
    }
    int usable = 0;
    // The count depends on both channel and amplifier, so it is asked for only once the switch to
    // `type` has succeeded.
    if (GetNumberHSSpeeds(channel, type, &usable) != kResultSuccess) {
        return kResultParameter1Invalid;
    }
    // `index` counts the speeds usable with this channel and amplifier, not combined-list entries:
    // with 2 usable speeds, 0 and 1 pass and 2 is refused. The held count is a second upper bound
    // for the lookup that follows.
    if (index < 0 || index >= usable || index >= HeldCombinedSpeedCount(settings)) {
        return kResultParameter2Invalid;
    }
    // Written on success alone; on each failing path the caller's `entry` keeps its earlier value.
    entry = CombinedEntryOfUsableSpeed(settings, channel, type, index);
    return kResultSuccess;
}

}  // namespace

unsigned int SetADChannel(int channel) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[ %d ]\n", channel);
        // The order matters: RequireSlotRecords comes before CurrentAcqData() is dereferenced. The
        // channel is checked only where bVexa is set; with bVexa 0 the call changes nothing and
        // reports no parameter error.
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() && CurrentAcqData()->bVexa != 0 &&
            call.RequireParameter(1, IsHeldChannel(*CurrentAcqData(), channel))) {
            TAcqData& settings = *CurrentAcqData();
            // Choosing the channel that is already selected keeps its present speed. Without this
            // test, repeating the call would move a slower selection to the channel's fastest
            // entry.
            const bool current = HasSelectedCombinedSpeed(settings) &&
                                 settings.readout_channel[settings.readout_index] == channel;
            if (!current) {
                const int32_t found = FastestUsableEntry(settings, channel);
                if (found < 0) {
                    call.Fail(kResultNoUsableSpeed);
                } else {
                    SelectCombinedSpeed(settings, found);
                    MarkCurrentSettingsChanged();
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetHSSpeed(int type, int index) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: type[ %d ]  index[ %d ]\n", type, index);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords()) {
            TAcqData& settings = *CurrentAcqData();
            // Taken after the guards, which make the record usable, and before anything below can
            // alter it.
            const TSpeedSelection before(settings);
            // With bVexa 0, `index` is itself the combined-list entry. Otherwise
            // ResolveChannelSpeed replaces it with the entry that the usable index stands for.
            int32_t entry = index;
            if (settings.bVexa != 0) {
                const uint32_t resolved = ResolveChannelSpeed(settings, type, index, entry);
                if (resolved != kResultSuccess) {
                    call.Fail(resolved);
                }
            }
            // A resolved entry is range-checked here as well, so a lookup that finds nothing ends
            // as an invalid parameter 2. Reselecting the current entry succeeds without touching
            // the pixel depth.
            if (!call.HasFailed() &&
                call.RequireParameter(2, entry >= 0 && entry < HeldCombinedSpeedCount(settings)) &&
                entry != settings.readout_index) {
                SelectCombinedSpeed(settings, entry);
                if (SupportsPixelDepths(*CurrentMicro(), settings)) {
                    ReapplyPixelDepth(settings);
                }
                MarkCurrentSettingsChanged();
            }
            // Covers a refusal after the amplifier was already switched, for example an index
            // beyond the usable speeds: the caller then finds amplifier, entry and shift speeds as
            // they were.
            if (call.HasFailed()) {
                before.Restore(settings);
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int ovsys_MapToChannelSpeedIndex(int _i_channel, int _i_amplifier,
                                          int _i_acqdataSpeedIndex, int* _i_channelSpeedIndex) {
    return TApiCall::GuardedAs("ovsys_MapToChannelSpeedIndex", kResultSuccess, [&](TApiCall& call) {
        call.Params(
            "Params: _i_channel[ %d ]  _i_amplifier[ %d ]  _i_acqdataSpeedIndex[ %d ] "
            "_i_channelSpeedIndex[ %d ]\n",
            _i_channel, _i_amplifier, _i_acqdataSpeedIndex,
            _i_channelSpeedIndex != nullptr ? *_i_channelSpeedIndex : 0);
        // May be null, since no slot guard has run yet; it is tested below before its first use.
        const TAcqData* const settings = CurrentAcqData();
        // The output pointer is checked ahead of the other arguments so that 0 can be stored
        // first. A later refusal therefore leaves a defined value there.
        if (call.RequireParameter(4, _i_channelSpeedIndex != nullptr)) {
            *_i_channelSpeedIndex = 0;
            if ((settings != nullptr || call.Fail(kResultNotInitialised)) &&
                call.RequireParameter(1, IsHeldChannel(*settings, _i_channel)) &&
                call.RequireParameter(2, IsHeldAmplifier(*settings, _i_amplifier)) &&
                call.RequireParameter(
                    3, _i_acqdataSpeedIndex >= 0 &&
                           _i_acqdataSpeedIndex < HeldCombinedSpeedCount(*settings))) {
                if (settings->bVexa == 0) {
                    // The combined list is the usable list itself.
                    *_i_channelSpeedIndex = _i_acqdataSpeedIndex;
                } else {
                    // The entry is matched by its speed, because the usable list numbers speeds
                    // per channel and amplifier. If the usable speeds are 10, 5 and 1 and the
                    // entry's speed is 5, the result is 1. When nothing matches, the 0 stored
                    // above stays.
                    const float target = settings->readout_speed[_i_acqdataSpeedIndex];
                    const int32_t entries = HeldCombinedSpeedCount(*settings);
                    // The search ends at the first usable index without a speed.
                    for (int32_t usable = 0; usable < entries; ++usable) {
                        float speed = 0.0f;
                        if (GetHSSpeed(_i_channel, _i_amplifier, usable, &speed) !=
                            kResultSuccess) {
                            break;
                        }
                        if (IsSameSpeed(speed, target)) {
                            *_i_channelSpeedIndex = usable;
                            break;
                        }
                    }
                }
            }
        }
        return call.Finish("Result: ui ret[ %u ]  channelSpeedIndex[ %d ]\n", call.GetResult(),
                           _i_channelSpeedIndex != nullptr ? *_i_channelSpeedIndex : 0);
    });
}
