// Speed settings shared by the readout-configuration calls.
#include "api/SpeedSelection.h"

#include <algorithm>
#include <cmath>

#include "settings/CountConvert.h"

#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "settings/AcqData.h"

namespace {

constexpr int32_t kMultiDepthStructureVersion = 41;

}  // namespace

bool HasSelectedCombinedSpeed(const TAcqData& settings) {
    return settings.readout_index >= 0 && settings.readout_index < HeldCombinedSpeedCount(settings);
}

int32_t PlaceInChannel(const TAcqData& settings, int32_t entry) {
    int32_t place = 0;
    for (int32_t before = 0; before < entry && before < HeldCombinedSpeedCount(settings);
         ++before) {
        place += settings.readout_channel[before] == settings.readout_channel[entry] ? 1 : 0;
    }
    return place;
}

int32_t EntryAtPlaceInChannel(const TAcqData& settings, int32_t channel, int32_t place) {
    for (int32_t entry = 0; entry < HeldCombinedSpeedCount(settings); ++entry) {
        if (settings.readout_channel[entry] == channel && place-- == 0) {
            return entry;
        }
    }
    return -1;
}

void SelectCombinedSpeed(TAcqData& settings, int32_t index) {
    settings.readout_index = index;
    const float speed = settings.readout_speed[index];
    if (std::isfinite(speed) && speed > 0.0f) {
        settings.data_h_shift_speed = 1e-6f / speed;
        settings.dummy_h_shift_speed = settings.data_h_shift_speed;
    }
}

bool SupportsPixelDepths(Micro& micro, const TAcqData& settings) {
    return micro.IsKolmXL() && settings.miEPROMVersion >= kMultiDepthStructureVersion;
}

int32_t CombinedEntryOfUsableSpeed(const TAcqData& settings, int32_t channel, int amplifier,
                                   int index) {
    // By speed value, through the logged map: the channel's own table may list its speeds in
    // either order, so counting entries from the channel's first one could name another speed
    // (or another channel's entry).
    int mapped = 0;
    float speed = 0.0f;
    ovsys_MapToAcqDataSpeedIndex(channel, amplifier, index, &mapped);
    if (settings.bVexa == 0) {
        // The combined list is every channel's list: its index is the entry.
        return index >= 0 && index < HeldCombinedSpeedCount(settings) ? index : -1;
    }
    if (GetHSSpeed(channel, amplifier, index, &speed) != 20002u) {
        return -1;
    }
    const bool held = mapped >= 0 && mapped < HeldCombinedSpeedCount(settings) &&
                      settings.readout_channel[mapped] == channel &&
                      IsSameSpeed(settings.readout_speed[mapped], speed);
    return held ? mapped : -1;
}
