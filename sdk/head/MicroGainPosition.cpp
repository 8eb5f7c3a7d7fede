// The current readout's place in the per-channel gain tables, and the DAC word encodings.
#include "head/MicroGainPosition.h"

#include <algorithm>
#include <array>

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/HSSpeedCodes.h"
#include "settings/PreAmpGainTable.h"

namespace GainPosition {

namespace {

// Turns the current readout selection into a checked channel, speed and row for the per-channel
// gain tables, and packs gain values into three-byte DAC words. Locate drives the lookup:
// ReadoutChannel validates the readout index, SpeedPosition searches that channel's decoded
// speeds, and the row rule then picks the pre-amp row. The helpers report failure as -1, which
// Locate turns into an empty result.
constexpr int32_t kFirstRowVersion = 5;
constexpr int32_t kSettingsPerSpeed = 4;

bool IsRow(int32_t row) {
    return row >= 0 && row < TChannelRecord::kPreAmpGains;
}

}  // namespace

std::array<uint8_t, 3> Encode12(uint8_t first, int32_t value) {
    // The limit keeps the high part within four bits. 1000 (0x3E8) gives 35 and 232; 5000 is cut
    // to 4095 and gives 47 and 255.
    const int32_t v = std::clamp(value, 0, 4095);
    return {first, static_cast<uint8_t>(32 + ((v >> 8) & 15)), static_cast<uint8_t>(v & 255)};
}

std::array<uint8_t, 3> Encode8(uint8_t first, int32_t value) {
    // The value sits in the top eight of the twelve bits, so the result equals Encode12 of 16
    // times the value: 200 (0xC8) gives 44 and 128.
    const int32_t v = std::clamp(value, 0, 255);
    return {first, static_cast<uint8_t>(32 + ((v >> 4) & 15)), static_cast<uint8_t>((v & 15) * 16)};
}

int32_t ReadoutChannel(const TAcqData& settings) {
    const int32_t index = settings.readout_index;
    const int32_t count =
        std::min<int32_t>(settings.number_readout_speeds, TAcqData::kMaxCombinedSpeeds);
    if (index < 0 || index >= count) {
        return -1;
    }
    const int32_t channel = settings.readout_channel[index];
    return channel >= 0 && channel < TAcqData::kChannels ? channel : -1;
}

int32_t SpeedPosition(TAcqData& settings) {
    const int32_t channel = ReadoutChannel(settings);
    if (channel < 0) {
        return -1;
    }
    std::array<float, kMaxHSSpeedCodeSpeeds> speeds{};
    int32_t count = 0;
    int32_t bitDepth = 0;
    DecodeHSSpeedCode(settings, settings.mADChannel[channel].mPatternFileName.c_str(), count,
                      speeds, bitDepth);
    // The index needs no second check, because ReadoutChannel has already accepted it. The
    // comparison below is exact, so a speed that differs only by rounding counts as not listed.
    const float current = settings.readout_speed[settings.readout_index];
    const int32_t listed = std::clamp<int32_t>(count, 0, kMaxHSSpeedCodeSpeeds);
    const auto found = std::find(speeds.begin(), speeds.begin() + listed, current);
    return found == speeds.begin() + listed ? 0 : static_cast<int32_t>(found - speeds.begin());
}

std::optional<TTablePosition> Locate(const Micro& micro, TAcqData& settings, RowRule rule) {
    TTablePosition position;
    position.channel = ReadoutChannel(settings);
    position.speed = SpeedPosition(settings);
    if (position.channel < 0 || position.speed < 0 ||
        position.speed >= TChannelRecord::kSpeedPositions) {
        return std::nullopt;
    }
    const bool rowsStored = settings.miEPROMVersion >= kFirstRowVersion;
    if (rule == RowRule::PreAmp) {
        position.row = rowsStored ? settings.mPreAmpGainIndex : 0;
    } else if (micro.HasPerSpeedPreAmpGains()) {
        // This test comes before the per-channel one and ignores the structure version, so a head
        // that reports both kinds uses its gain slot.
        position.row = settings.mPreAmpGainSlot;
    } else if (micro.HasPerChannelPreAmpGains(rule == RowRule::Compensation ? position.channel
                                                                            : 0)) {
        if (rule == RowRule::Compensation) {
            position.row = settings.mPreAmpGainRequestIndex;
        } else if (rowsStored && micro.GetPreAmpGainTable() != nullptr) {
            const int32_t entry = micro.GetPreAmpGainTable()->FindSpeedIndexForGain(
                position.speed, settings.mPreAmpGainRequestIndex);
            // No entry holds the selected gain: the first row, as for the oldest heads. A speed
            // has four gain settings and the channel tables three rows: the fourth setting takes
            // the last row, else no EM gain could be set at that setting.
            const int32_t setting = entry < 0 ? 0 : entry % kSettingsPerSpeed;
            // Entry 5 is setting 1 and row 1; entry 7 is setting 3, which is limited to row 2.
            position.row = std::min(setting, TChannelRecord::kPreAmpGains - 1);
        } else {
            position.row = 0;
        }
    } else {
        position.row = rowsStored ? settings.mPreAmpGainIndex : 0;
    }
    // Rows copied straight from the settings are first checked here. An index of 3 gives no
    // position; it is not moved to the last row as a table entry would be.
    if (!IsRow(position.row)) {
        return std::nullopt;
    }
    return position;
}

}  // namespace GainPosition
