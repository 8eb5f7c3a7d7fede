// The analog chain of the current readout: readout gain codes, gain-table entries and the
// register-139 gain value on the head's main controller, the pre-amp gain select bits, and the
// video-chain DACs of Brenta, Kolm and USB Quell heads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "head/EMGainConversion.h"
#include "head/Micro.h"
#include "head/MicroGainPosition.h"
#include "head/MicroSlotTables.h"
#include "head/PreAmpGainMap.h"
#include "pattern/ReadoutRegions.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "settings/PreAmpGainTable.h"

namespace {

constexpr uint8_t kRegisterReadoutGainCode = 138;
constexpr uint8_t kRegisterReadoutGainCode2 = 140;
constexpr uint8_t kRegisterGainValue = 139;
constexpr uint8_t kRegisterGainValue2 = 148;
constexpr uint8_t kRegisterOvidaChannel = 250;
// Below this version both gain-table entry writers return before touching the head.
constexpr int32_t kFirstGainTableVersion = 15;
// Compared with >=, while the next constant is compared with >, so for whole-number versions both
// tests start to hold at 41. Change the two together, or the extended entry and the gain value
// will be looked up with different index rules.
constexpr int32_t kKolmXLIndexVersion = 41;
constexpr int32_t kKolmXLExtendedVersion = 40;
constexpr int32_t kConventionalValueOffset = 32;
constexpr int32_t kValueEntries = 64;
constexpr int32_t kDescriptorEntries = 16;
constexpr uint8_t kVideoDAC = 13;
constexpr uint8_t kR2HVDAC = 12;

// Moves the low two bits of a descriptor entry into the top two bits of a byte: entry 3 gives 192,
// entry 5 gives 64. The result is at most 192, so adding 40 still fits a byte.
int32_t Code(uint8_t entry) {
    return (entry % 4) * 64;
}

// The speed band of the new head firmware's gain codes.
int32_t SpeedBand(float mhz) {
    // Each limit sits just above a nominal speed, so float rounding cannot push that speed into
    // the next band: 0.1 gives band 0, 1.0 gives 1, 3.0 gives 2 and 5.0 gives 3.
    if (mhz < 0.101f) {
        return 0;
    }
    if (mhz < 1.01f) {
        return 1;
    }
    return mhz < 3.01f ? 2 : 3;
}

// A negative readout channel yields 0, which SpeedBand places in band 0, and readout_speed is not
// indexed in that case.
float CurrentSpeed(const TAcqData& settings) {
    return GainPosition::ReadoutChannel(settings) >= 0
               ? settings.readout_speed[settings.readout_index]
               : 0.0f;
}

bool IsInTable(int32_t index, int32_t count) {
    return index >= 0 && index < count;
}

// The clamp must come before the cast, since converting a double outside the 16-bit range is
// undefined. Any fraction is cut off.
uint16_t Saturate16(double value) {
    return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
}

}  // namespace

// Stores the descriptor first, because every branch takes its code from the stored copy. The
// branch order matters: Ysolt and USB Quell are settled before the extended-table test, and the
// firmware and channel tests are reached by the remaining heads.
void Micro::WriteReadoutGainCode(std::span<const uint8_t, 16> descriptor, TAcqData& settings) {
    std::ranges::copy(descriptor, mHeadDescriptor.begin());
    const int32_t r = settings.readout_index;
    const int32_t productId = ProductId();
    const bool readoutInTable = IsInTable(r, kDescriptorEntries);
    // Indexes the descriptor without a range check, so call it only after readoutInTable has been
    // tested.
    const auto code = [&] { return static_cast<uint8_t>(Code(mHeadDescriptor[r])); };
    if (productId == HeadProducts::kYsolt || productId == HeadProducts::kUSBQuell) {
        if (readoutInTable) {
            I2CWrite(kControlDevice, kRegisterReadoutGainCode, code());
        }
    } else if (HasExtendedGainTables()) {
        if (readoutInTable) {
            I2CWrite(kControlDevice, kRegisterReadoutGainCode, code());
            I2CWrite(kControlDevice, kRegisterReadoutGainCode2, code());
        }
    } else if (productId == HeadProducts::kOvida) {
        const int32_t channel = GainPosition::ReadoutChannel(settings);
        // The channel register is written only when the channel differs from the last one
        // accepted. The remembered channel changes only on success, so a failed write is tried
        // again on the next call.
        if (channel != mLastOvidaChannel) {
            if (I2CWrite(kControlDevice, kRegisterOvidaChannel, channel != 0 ? 3 : 0) == kSuccess) {
                mLastOvidaChannel = channel;
            }
        }
        // Any channel other than 0, a negative one included, gets the fixed code 255 and ignores
        // the descriptor.
        if (channel != 0) {
            I2CWrite(kControlDevice, kRegisterReadoutGainCode, 255);
        } else if (readoutInTable) {
            I2CWrite(kControlDevice, kRegisterReadoutGainCode, code());
        }
    } else if (settings.mHeadNewFirmware != 0) {
        // Here the descriptor is indexed by speed band, not by readout index. At 1.0 MHz the band
        // is 1, and a descriptor entry of 2 there sends 40 + 128 = 168.
        const int32_t band = SpeedBand(CurrentSpeed(settings));
        I2CWrite(kControlDevice, kRegisterReadoutGainCode,
                 static_cast<uint8_t>(40 + Code(mHeadDescriptor[band])));
    } else if (GainPosition::ReadoutChannel(settings) == 1) {
        const float speed = CurrentSpeed(settings);
        // A tolerance around 1 MHz stands in for an exact float comparison. Any other speed,
        // including the 0 of an invalid channel, takes entry 2.
        const int32_t entry = speed > 0.99f && speed < 1.01f ? 1 : 2;
        I2CWrite(kControlDevice, kRegisterReadoutGainCode,
                 static_cast<uint8_t>(40 + Code(mHeadDescriptor[entry])));
    }
}

void Micro::WriteGainTableEntry(TAcqData& settings) {
    if (settings.miEPROMVersion < kFirstGainTableVersion) {
        return;
    }
    // Starting from 0 means that a count left unset makes the range check below refuse every
    // index.
    int32_t count = 0;
    GetNumberGainTableEntries(&count);
    const int32_t r = settings.readout_index;
    if (!IsInTable(r, count)) {
        return;
    }
    const uint16_t entry = HasExtendedGainTables() ? maGainTableX[r] : maGainTable[r];
    // The 16-bit entry goes out as two byte registers, low byte first: 0x1234 puts 0x34 in 155 and
    // 0x12 in 156.
    const auto low = static_cast<uint8_t>(entry & 255);
    const auto high = static_cast<uint8_t>(entry >> 8);
    I2CWrite(kControlDevice, 155, low);
    I2CWrite(kControlDevice, 156, high);
    // Vexa Ultra heads receive the same entry a second time in their own register pair.
    if (IsVexaUltra()) {
        I2CWrite(kControlDevice, 159, low);
        I2CWrite(kControlDevice, 160, high);
    }
}

// Same byte split as WriteGainTableEntry, but the index k depends on the head: a gain lookup, a
// readout and bit-depth position, or the plain readout index.
void Micro::WriteExtendedGainTableEntry(TAcqData& settings) {
    if (settings.miEPROMVersion < kFirstGainTableVersion) {
        return;
    }
    int32_t count = 0;
    GetNumberExtendedGainTableEntries(&count);
    const int32_t r = settings.readout_index;
    int32_t k = r;
    if (HasPerChannelPreAmpGains(0)) {
        // Without a gain table the index becomes -1, which the range check turns into no write.
        k = mp_preAmpGainTable
                ? mp_preAmpGainTable->FindSpeedIndexForGain(r, settings.mPreAmpGainRequestIndex)
                : -1;
    } else if (IsKolmXL() && mHeadStructureVersion > kKolmXLExtendedVersion) {
        // Four entries per readout, picked by bit depth: 16, 18, 20 and 22 bits give 0, 1, 2 and
        // 3, so readout 2 at 18 bits is entry 9.
        k = 4 * r + (settings.mBitsPerPixel % 16) / 2;
    }
    // No entry for the selected gain (or readout): nothing is written.
    if (!IsInTable(k, count)) {
        return;
    }
    const uint16_t entry =
        HasExtendedGainTables() ? maExtendedGainTableX[k] : maExtendedGainTable[k];
    const auto low = static_cast<uint8_t>(entry & 255);
    const auto high = static_cast<uint8_t>(entry >> 8);
    I2CWrite(kControlDevice, 157, low);
    I2CWrite(kControlDevice, 158, high);
    if (IsVexaUltra()) {
        I2CWrite(kControlDevice, 161, low);
        I2CWrite(kControlDevice, 162, high);
    }
}

// Returns the flat position of the current readout and gain, or -1 when there is none. The
// per-channel lookup result is passed on unchecked, so callers must test the range themselves, as
// GetGainValueIndex does.
int32_t Micro::GetGainTableIndex(const TAcqData& settings) const {
    const int32_t r = settings.readout_index;
    if (r < 0 || r >= kDescriptorEntries) {
        return -1;
    }
    if (HasPerChannelPreAmpGains(0)) {
        return mp_preAmpGainTable
                   ? mp_preAmpGainTable->FindSpeedIndexForGain(r, settings.mPreAmpGainRequestIndex)
                   : -1;
    }
    if (IsKolmXL() && mHeadStructureVersion >= kKolmXLIndexVersion) {
        return 4 * r + (settings.mBitsPerPixel % 16) / 2;
    }
    const int32_t gain = settings.mPreAmpGainIndex;
    // Four gains per readout: readout 3 with gain 2 is entry 14, and the last valid pair, 15 and
    // 3, is entry 63.
    return gain >= 0 && gain < 4 ? 4 * r + gain : -1;
}

// Position in the 64-entry value tables, or -1. Heads with per-speed gains other than Kolm-XL use
// mPreAmpGainSlot as the column; the rest share GetGainTableIndex, which may use mPreAmpGainIndex
// instead.
int32_t Micro::GetGainValueIndex(const TAcqData& settings) const {
    const int32_t r = settings.readout_index;
    int32_t index = -1;
    if (HasPerSpeedPreAmpGains() && !IsKolmXL()) {
        const int32_t slot = settings.mPreAmpGainSlot;
        index = r >= 0 && r < kDescriptorEntries && slot >= 0 && slot < 4 ? 4 * r + slot : -1;
    } else {
        index = GetGainTableIndex(settings);
    }
    // Amplifier 1 uses the upper half of the table: readout 2 at 16 bits moves from entry 8 to 40.
    // Testing index >= 0 first keeps a -1 from turning into 31, and a shifted index of 64 or more
    // is refused by the final range check.
    if (index >= 0 && IsKolmXL() && mHeadStructureVersion >= kKolmXLIndexVersion &&
        settings.mAmplifier == 1) {
        index += kConventionalValueOffset;
    }
    return IsInTable(index, kValueEntries) ? index : -1;
}

uint32_t Micro::WriteGainValueRegister(uint16_t value) {
    const auto low = static_cast<uint8_t>(value & 255);
    const auto high = static_cast<uint8_t>(value >> 8);
    uint32_t result =
        I2CBlockWrite(kControlDevice, std::array<uint8_t, 3>{kRegisterGainValue, low, high});
    // The second register is written even if the first write failed. The first failure is the one
    // reported, so success means both writes went through.
    if (IsVexaUltra()) {
        const uint32_t second =
            I2CBlockWrite(kControlDevice, std::array<uint8_t, 3>{kRegisterGainValue2, low, high});
        result = result == kSuccess ? second : result;
    }
    return result;
}

void Micro::WriteGainValue(std::span<const uint16_t, 64> table, TAcqData& settings) {
    const int32_t i = GetGainValueIndex(settings);
    if (i < 0) {
        return;
    }
    const uint16_t value = table[static_cast<std::size_t>(i)];
    // An unchanged value costs no bus traffic. The remembered value is updated only after a
    // successful write, so a failure is retried next time.
    if (mLastGainValue == value) {
        return;
    }
    if (WriteGainValueRegister(value) == kSuccess) {
        mLastGainValue = value;
    }
}

// Starts from the base value and, with EM gain active on the EM amplifier, replaces it with a
// point on the straight line from atOne at gain 1 to atTop at gain topPoint. The offset for
// several sub-images is then added in either case.
void Micro::WriteEMCompensatedGainValue(std::span<const uint16_t, 64> base,
                                        std::span<const uint16_t, 64> atOne,
                                        std::span<const uint16_t, 64> atTop,
                                        std::span<const uint16_t, 64> topPoint,
                                        std::span<const uint16_t, 64> offsets, TAcqData& settings) {
    const int32_t index = GetGainValueIndex(settings);
    if (index < 0) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    double value = base[i];
    int32_t gain = settings.Gain;
    if (settings.GetAmplifierType(settings.mAmplifier) == TAcqData::kEMAmplifier &&
        settings.mEMGainActive != 0 && gain >= 1) {
        const int32_t bits = settings.mEMGainDACBits;
        if ((settings.mEMGainMode == 2 || settings.mEMGainMode == 3) &&
            GainPosition::IsValidDACWidth(bits)) {
            const int32_t dac =
                EMGainConversion::HeadDAC(settings, gain, GainPosition::DACMaximum(bits));
            // In modes 2 and 3 the line is evaluated at the head's DAC value; a result of 0 or
            // less leaves the requested gain in use.
            if (dac > 0) {
                gain = dac;
            }
        }
        const int32_t top = topPoint[i];
        // A top point of 1 or less would divide by zero or reverse the line, so the value at gain
        // 1 is used as it is.
        if (top <= 1) {
            value = atOne[i];
        } else {
            // The subtraction is done in int, so a falling line gets a proper negative slope. With
            // atOne 1000, atTop 1990 and top 100 the slope is 10, and gain 50 gives 990 + 500 =
            // 1490. Gains above top are extrapolated, up to the final saturation.
            const float slope =
                static_cast<float>(atTop[i] - atOne[i]) / static_cast<float>(top - 1);
            value = std::trunc((static_cast<float>(atOne[i]) - slope) +
                               slope * static_cast<float>(gain));
        }
    }
    // The rebuild has to precede the size test below, which decides whether the offset is added.
    // The camera index is clamped to a valid slot, and an absent track list is replaced by an
    // empty one.
    if (settings.sub_images.empty()) {
        const int32_t slot = std::clamp(miCameraIndex, 0, kCameraCount - 1);
        IMicroSlotTables* const tables = GetMicroSlotTables();
        const TListModeTracks* const served =
            tables != nullptr ? tables->GetListModeTracks(slot) : nullptr;
        RebuildReadoutRegions(settings, served != nullptr ? *served : TListModeTracks{});
    }
    if (settings.sub_images.size() > 1) {
        value += offsets[i];
    }
    WriteGainValueRegister(Saturate16(value));
}

// The capacity setting picks a pair of tables, one for a single sub-image and one for several.
// With the dynamic offset enabled, the second table is added to the computed value; otherwise it
// replaces the first.
void Micro::WriteReadoutGainValue(TAcqData& settings) {
    const bool highCapacity = settings.mHighCapacity == 1;
    const std::span<const uint16_t, 64> single = highCapacity ? mGainValuesC : mGainValuesA;
    const std::span<const uint16_t, 64> several = highCapacity ? mGainValuesD : mGainValuesB;
    if (settings.mDynamicCDSOffsetEnabled != 0) {
        WriteEMCompensatedGainValue(single, settings.mXDigitalPAGDynamicOffsetMin,
                                    settings.mXDigitalPAGDynamicOffsetMax,
                                    settings.mXDigitalPAGDynamicOffsetRange, several, settings);
        return;
    }
    WriteGainValue(settings.sub_images.size() > 1 ? several : single, settings);
}

// With per-speed gains the pair is the two bits of the head's gain code, so code 2 gives 1 and 0.
// The slot is merely checked to be 1 or 2; a wrong slot or a missing map leaves both outputs 0.
// Other heads use the second table, where an index outside 0 to 2 falls back to the first row.
void Micro::GetPreAmpGainBits(TAcqData& settings, uint8_t& first, uint8_t& second, int32_t slot) {
    static constexpr std::array<std::array<uint8_t, 2>, 4> kPerSpeed{
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}}};
    static constexpr std::array<std::array<uint8_t, 2>, 3> kOther{{{1, 1}, {2, 1}, {2, 2}}};
    first = 0;
    second = 0;
    if (HasPerSpeedPreAmpGains()) {
        if ((slot != 1 && slot != 2) || mp_preAmpGainMap == nullptr) {
            return;
        }
        const int32_t code = mp_preAmpGainMap->GetHeadGainCode(
            std::clamp(settings.mPreAmpGainSlot, 0, TPreAmpGainMap::kGains - 1));
        const auto& pair = kPerSpeed[static_cast<std::size_t>(std::clamp(code, 0, 3))];
        first = pair[0];
        second = pair[1];
        return;
    }
    const int32_t index = settings.mPreAmpGainIndex;
    const auto& pair = IsInTable(index, 3) ? kOther[static_cast<std::size_t>(index)] : kOther[0];
    first = pair[0];
    second = pair[1];
}

void Micro::WritePreAmpGainBits(TAcqData& settings) {
    uint8_t first = 0;
    uint8_t second = 0;
    if (HasPerSpeedPreAmpGains()) {
        GetPreAmpGainBits(settings, first, second, 1);
        I2CWrite(kControlDevice, 55, first);
        I2CWrite(kControlDevice, 58, second);
        GetPreAmpGainBits(settings, first, second, 2);
        // The register order differs between the slots: the first value goes to 55 and 56, the
        // second to 58 and 57.
        I2CWrite(kControlDevice, 56, first);
        I2CWrite(kControlDevice, 57, second);
        return;
    }
    // When the first three gains are equal the selection would make no difference, so the
    // registers are left alone.
    if (settings.mPreAmpGain[0] == settings.mPreAmpGain[1] &&
        settings.mPreAmpGain[1] == settings.mPreAmpGain[2]) {
        return;
    }
    GetPreAmpGainBits(settings, first, second, 1);
    I2CWrite(kControlDevice, 55, first);
    I2CWrite(kControlDevice, 58, second);
}

void Micro::WritePreAmpGainToHead(TAcqData& settings) {
    if (!IsBrenta() && !IsKolm() && !IsUSBQuell()) {
        return;
    }
    const auto position = GainPosition::Locate(*this, settings, GainPosition::RowRule::PreAmp);
    if (!position) {
        return;
    }
    const TChannelRecord& record = settings.mADChannel[position->channel];
    // Amplifier 0 reads table A and any other amplifier reads table F, at the same row and speed.
    const int32_t value = settings.mAmplifier == 0
                              ? record.mGainTableA[position->row][position->speed]
                              : record.mGainTableF[position->row][position->speed];
    I2CBlockWrite(kVideoDAC, GainPosition::Encode12(1, value));
    I2CBlockWrite(kVideoDAC, std::array<uint8_t, 3>{2, 32, 0});
    I2CBlockWrite(kVideoDAC, std::array<uint8_t, 3>{4, 47, 255});
    const int32_t r2hv = settings.mR2hvDrV;
    // These DAC messages carry the high byte first, unlike the gain value register: 0x0123 is sent
    // as 1 and then 35.
    I2CBlockWrite(kR2HVDAC, std::array<uint8_t, 3>{4, static_cast<uint8_t>((r2hv >> 8) & 255),
                                                   static_cast<uint8_t>(r2hv & 255)});
    WriteTempCalValue(settings.mTempCal);
}

// Sends just the low 16 bits, high byte first, so -1 goes out as 255 and 255.
void Micro::WriteTempCalValue(int32_t value) {
    I2CBlockWrite(kVideoDAC, std::array<uint8_t, 3>{8, static_cast<uint8_t>((value >> 8) & 255),
                                                    static_cast<uint8_t>(value & 255)});
}

// Takes the settings from the slot tables for this controller's own camera and does nothing if the
// tables or the slot's settings are absent.
void Micro::RestorePreAmpGain() {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    if (TAcqData* settings = tables != nullptr ? tables->GetSettings(miCameraIndex) : nullptr) {
        WritePreAmpGainToHead(*settings);
    }
}
