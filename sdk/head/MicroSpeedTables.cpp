// The head settings that follow the output amplifier, the horizontal speed and the pre-amp gain:
// timing chip, R2HV and pre-horizontal-clock tables, and the sensor compensation words that also
// follow the cooling target and the pixel bit depth. Indices are checked before any table is read.
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "head/Micro.h"
#include "head/SensorCompensation.h"
#include "settings/AcqData.h"
#include "settings/CountConvert.h"
#include "settings/HSSpeedList.h"
#include "settings/SelectedSpeed.h"
#include "util/Clock.h"

namespace {

// Turns the current acquisition settings into register writes on the head's I2C devices.
// FindSpeedPosition locates the selected speed in the amplifier's list, TableIndexOf joins that
// position with the amplifier and gain into a checked index, and the timing chip, R2HV and
// pre-horizontal-clock writers pick their table row with it. The sensor compensation writer uses
// the position too, but gets its words from mp_sensorCompensation. The writers report no result:
// when a feature is off or no index is found, they leave the registers as they were.
constexpr uint8_t kControl = Micro::kControlDevice;
constexpr uint8_t kTimingChip = 113;
constexpr std::array<uint8_t, 4> kShortenRegisters{89, 90, 91, 92};
constexpr uint8_t kShortenLastRegister = 93;
constexpr uint8_t kTimingChipStrobe = 255;
constexpr uint32_t kTimingChipSettleMs = 2;
constexpr uint8_t kFirstR2HVRegister = 85;
constexpr uint8_t kFirstPreHClockRegister = 0xC9;
constexpr uint8_t kCompensationFirstHalf = 234;
constexpr uint8_t kCompensationSecondHalf = 235;
constexpr int32_t kTableAmplifiers = 2;
constexpr int32_t kTableSpeedPositions = 8;
constexpr int32_t kTablePreAmpGains = 3;

// The amplifier, speed position and pre-amp gain that index the speed tables, when all three lie
// inside them.
struct TTableIndex {
    int32_t amplifier;
    int32_t position;
    int32_t gain;
};

// Lowest byte first whatever the host's byte order: 0x11223344 is appended as 44 33 22 11.
void AppendLittleEndian(std::vector<uint8_t>& bytes, uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

}  // namespace

// The position of the current speed in the output amplifier's speed list, the list the API's
// speed calls report (so a Vexa Ultra's allowed speeds).
bool Micro::FindSpeedPosition(const TAcqData& settings, int32_t& position) const {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return false;
    }
    const TAmplifierSpeedList list =
        GetAmplifierSpeedList(settings, IsVexaUltra(), settings.mAmplifier);
    for (int32_t p = 0; p < list.count; ++p) {
        // Speeds are floating point, so they match within a tolerance, and the first match wins.
        // Without a match `position` keeps the caller's value, so it counts only when the result
        // is true.
        if (std::fabs(list.speeds[p] - selected->speed) < GetComparisonEpsilon()) {
            position = p;
            return true;
        }
    }
    return false;
}

int32_t Micro::GetBitDepthCode(int32_t bitDepth) {
    if (bitDepth == 18) {
        return 1;
    }
    // Every depth other than 18 and 20 shares code 0.
    return bitDepth == 20 ? 2 : 0;
}

namespace {

// Pass `withGain` as false for tables that have no gain dimension: the gain is then 0, and a gain
// outside the tables cannot block the write.
std::optional<TTableIndex> TableIndexOf(const Micro& micro, const TAcqData& settings,
                                        bool withGain) {
    int32_t position = 0;
    if (!micro.FindSpeedPosition(settings, position)) {
        return std::nullopt;
    }
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    const int32_t gain =
        withGain && selected ? micro.GetPreAmpGainBlockIndex(settings, selected->channel) : 0;
    const int32_t amplifier = settings.mAmplifier;
    // `position` needs no lower check, as FindSpeedPosition counts up from 0. The limits must
    // match the dimensions of the settings tables, since callers index them with no further test.
    if (amplifier < 0 || amplifier >= kTableAmplifiers || position >= kTableSpeedPositions ||
        gain < 0 || gain >= kTablePreAmpGains) {
        return std::nullopt;
    }
    return TTableIndex{amplifier, position, gain};
}

}  // namespace

void Micro::WriteTimingChipSettings(const TAcqData& settings) {
    if (settings.mTimingChipEnabled == 0) {
        return;
    }
    const std::optional<TTableIndex> at = TableIndexOf(*this, settings, true);
    if (!at) {
        return;
    }
    const auto& shorten = settings.mTimingChipShortenConfig[at->amplifier][at->position][at->gain];
    // Entry 4 goes out first, to register 93, and entries 0 to 3 then follow to 89 to 92.
    I2CWrite(kControl, kShortenLastRegister, shorten[4]);
    for (std::size_t i = 0; i < kShortenRegisters.size(); ++i) {
        I2CWrite(kControl, kShortenRegisters[i], shorten[i]);
    }
    const auto& words = settings.mTimingChipRegister[at->amplifier][at->position][at->gain];
    for (std::size_t k = 0; k < std::size(words); ++k) {
        // Each block is five bytes: the word's index as register number, then its four bytes. Word
        // 2 holding 0x00000102 goes out as 02 02 01 00 00.
        std::vector<uint8_t> block{static_cast<uint8_t>(k)};
        AppendLittleEndian(block, static_cast<uint32_t>(words[k]));
        I2CBlockWrite(kTimingChip, block);
    }
    I2CWrite(kTimingChip, kTimingChipStrobe, 1);
    uint8_t strobe = 0;
    // Bit 0 is read back once, not polled. The wait follows only when it still reads 1; a failed
    // read or a cleared bit returns at once.
    if (I2CRead(kTimingChip, kTimingChipStrobe, strobe) == kSuccess && (strobe & 1) != 0) {
        SleepAtLeast(kTimingChipSettleMs);
    }
}

void Micro::WriteR2HVConfig(const TAcqData& settings) {
    if (settings.mR2HVEnabled == 0) {
        return;
    }
    const std::optional<TTableIndex> at = TableIndexOf(*this, settings, true);
    if (!at) {
        return;
    }
    const auto& config = settings.mR2HVConfig[at->amplifier][at->position][at->gain];
    for (std::size_t i = 0; i < std::size(config); ++i) {
        // Registers run upwards from 85, one byte per entry, so entry 2 lands in 87.
        I2CWrite(kControl, static_cast<uint8_t>(kFirstR2HVRegister + i), config[i]);
    }
}

void Micro::WritePreHClockConfig(const TAcqData& settings) {
    if (settings.mPreHClockEnabled == 0) {
        return;
    }
    const std::optional<TTableIndex> at = TableIndexOf(*this, settings, false);
    if (!at) {
        return;
    }
    const auto& values = settings.mPreHClockConfig[at->amplifier][at->position];
    for (std::size_t i = 0; i < std::size(values); ++i) {
        // The unsigned copy makes the split into low and high byte plain: 0x0123 for entry 1 is
        // sent as CA 23 01.
        const auto value = static_cast<uint16_t>(values[i]);
        const std::array<uint8_t, 3> block{static_cast<uint8_t>(kFirstPreHClockRegister + i),
                                           static_cast<uint8_t>(value),
                                           static_cast<uint8_t>(value >> 8)};
        I2CBlockWrite(kControl, block);
    }
}

void Micro::WriteSensorCompensation(const TAcqData& settings) {
    int32_t position = 0;
    if (!mp_sensorCompensation || !FindSpeedPosition(settings, position)) {
        return;
    }
    // Keeps the low eight bits and reads them as signed: -70 becomes 186 and then -70 again.
    // Targets from -128 to 127 survive this unchanged.
    const auto target = static_cast<int8_t>(static_cast<uint8_t>(miTargetTemperature));
    const int32_t amplifier = settings.mAmplifier;
    const int32_t gain = settings.mPreAmpGainIndex;
    // GetCoefficients takes these as bytes, so anything that would be cut by the casts below stops
    // here. The limit is the byte range, not the size of the speed tables.
    if (amplifier < 0 || amplifier > 255 || gain < 0 || gain > 255 || position > 255) {
        return;
    }
    std::vector<uint32_t> words;
    mp_sensorCompensation->GetCoefficients(
        target, static_cast<uint8_t>(amplifier),
        static_cast<uint8_t>(GetBitDepthCode(settings.mBitsPerPixel)), static_cast<uint8_t>(gain),
        static_cast<uint8_t>(position), words);
    const std::size_t half = words.size() / 2;
    if (words.empty()) {
        return;
    }
    // The words are split evenly over two registers: with six, 234 carries words 0 to 2 and 235
    // words 3 to 5, each block being 13 bytes with its register number.
    for (const auto& [reg, first] :
         {std::pair<uint8_t, std::size_t>{kCompensationFirstHalf, 0},
          std::pair<uint8_t, std::size_t>{kCompensationSecondHalf, half}}) {
        std::vector<uint8_t> block{reg};
        for (std::size_t w = first; w < first + half; ++w) {
            AppendLittleEndian(block, words[w]);
        }
        I2CBlockWrite(kControl, block);
    }
}
