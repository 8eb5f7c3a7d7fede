// Speed settings shared by the readout-configuration calls.
#include "api/SpeedSelection.h"

#include <algorithm>
#include <cmath>

#include "head/CountConvert.h"

#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "settings/AcqData.h"

namespace {

constexpr int32_t kMultiDepthStructureVersion = 41;

}  // namespace

int32_t HeldChannelCount(const TAcqData& settings) {
    return std::clamp(settings.mNumChannels, 0, TAcqData::kChannels);
}

bool IsHeldChannel(const TAcqData& settings, int32_t channel) {
    return channel >= 0 && channel < HeldChannelCount(settings);
}

bool IsHeldAmplifier(const TAcqData& settings, int32_t amplifier) {
    return amplifier >= 0 && amplifier < settings.mNumAmplifiers;
}

int32_t HeldCombinedSpeedCount(const TAcqData& settings) {
    return std::clamp(settings.number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
}

bool HasSelectedCombinedSpeed(const TAcqData& settings) {
    return settings.readout_index >= 0 && settings.readout_index < HeldCombinedSpeedCount(settings);
}

int32_t FirstEntryOfChannel(const TAcqData& settings, int32_t channel) {
    const int32_t count = HeldCombinedSpeedCount(settings);
    for (int32_t entry = 0; entry < count; ++entry) {
        if (settings.readout_channel[entry] == channel) {
            return entry;
        }
    }
    return 0;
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

bool IsSameSpeed(float a, float b) {
    return std::fabs(static_cast<float>(a - b)) < GetComparisonEpsilon();
}

int32_t CombinedEntryOfUsableSpeed(const TAcqData& settings, bool vexaUltra, int32_t channel,
                                   int amplifier, int index, int usable) {
    if (!vexaUltra) {
        int32_t first = -1;
        for (int32_t entry = 0; entry < HeldCombinedSpeedCount(settings); ++entry) {
            if (settings.readout_channel[entry] == channel) {
                first = entry;
                break;
            }
        }
        return first < 0 ? -1 : first + (usable - index) - 1;
    }
    int mapped = 0;
    float speed = 0.0f;
    ovsys_MapToAcqDataSpeedIndex(channel, amplifier, index, &mapped);
    GetHSSpeed(channel, amplifier, index, &speed);
    const bool held = mapped >= 0 && mapped < HeldCombinedSpeedCount(settings) &&
                      settings.readout_channel[mapped] == channel &&
                      IsSameSpeed(settings.readout_speed[mapped], speed);
    return held ? mapped : -1;
}
