// The small register writers of the acquisition set-up: vertical clock amplitude, the speed
// register block, amplifier and speed selects, sensor voltages, pre-amp and output mode, baseline
// clamp, register-139 codes and the Kolm-XL and Kolm-L extras. Every index taken from the
// settings is checked before use; one out of range writes nothing.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/AcqData.h"
#include "settings/CCDVoltageAdjust.h"
#include "settings/CameraCapabilities.h"
#include "settings/SelectedSpeed.h"
#include "settings/SensorCodes.h"
#include "util/Clock.h"

namespace {

// Turns fields of the settings record into I2C writes to the control device and the voltage DACs.
// A typical writer takes the selected speed, combines it with the amplifier, gain or capacity
// choice to find an entry in a settings table, and picks the registers by head family and
// miEPROMVersion. Little is kept between calls: the amplitude count goes back into the settings,
// and the controller remembers the register block's channel and the last Quell pre-amp write.
// Vertical clock writers lower a base value by a step for each amplitude level.
constexpr uint8_t kControl = Micro::kControlDevice;
constexpr uint8_t kClockDac = 12;
constexpr uint8_t kVoltageDac44 = 44;
constexpr uint8_t kVoltageDac46 = 46;
constexpr uint8_t kVoltageDac47 = 47;
constexpr uint8_t kKolmLController = 114;
constexpr uint8_t kRegisterBaseVoltage = 35;
constexpr uint8_t kRegisterClockLevel = 3;
constexpr uint8_t kRegisterJKAmplitudeOff = 16;
constexpr std::array<uint8_t, 4> kJKAmplitudeRegisters{160, 161, 162, 163};
constexpr uint32_t kJKAmplitudePauseMs = 10;
constexpr uint8_t kRequestReadVoltage = 177;
constexpr uint8_t kRegisterFirstBlock = 64;
constexpr uint8_t kRegisterKolmXLSecondBlock = 228;
// Bytes 0 to 20 go to registers 64 to 84 on a Kolm XL; byte 21 continues at register 228.
constexpr int32_t kKolmXLFirstBlockBytes = 21;
constexpr uint8_t kRegisterSpeedMask = 248;
constexpr std::size_t kRegisterBlockByte24 = 24;
constexpr std::size_t kRegisterBlockByte38 = 38;
constexpr uint8_t kNewHeadEngineVersion = 100;
constexpr uint8_t kRegisterAmplifierSelect = 43;
constexpr uint8_t kRegisterSpeedSelect = 44;
constexpr uint8_t kRegisterQuellPreAmp = 3;
constexpr uint8_t kRegisterOvidaMode = 250;
constexpr uint8_t kRegisterClampHigh = 141;
constexpr uint8_t kRegisterClampLow = 142;
constexpr uint32_t kCommandClampOn = 36;
constexpr uint32_t kCommandClampLevel = 38;
constexpr uint16_t kFirstClampBuild = 145;
constexpr uint16_t kFirstClampLevelBuild = 161;
constexpr uint8_t kRegisterPreAmpCode = 139;
constexpr uint8_t kRegisterSpeedGainLow = 161;
constexpr uint8_t kRegisterSpeedGainHigh = 160;
constexpr uint8_t kRegisterSpeedGain = 140;
constexpr uint8_t kRegisterPortsFirst = 192;
constexpr uint8_t kRegisterPortsSecond = 193;
constexpr uint8_t kRegisterPortsDirection = 194;
constexpr uint8_t kRegisterPortsDirection2 = 195;
constexpr uint8_t kRegisterKolmLSpeed = 93;
constexpr uint8_t kRegisterKolmLStrobe = 255;
constexpr uint8_t kKolmLStrobe = 15;
constexpr const char* kSensor4240 = "4240";

// One row of the sensor voltage table: the DAC device and channel of a named voltage.
struct TSensorVoltageRow {
    const char* name;
    uint8_t device;
    uint8_t channel;
};

// The position of a row is also the index of its byte in mSensorVoltages, so moving a row sends
// voltages to the wrong DAC channel. The order does not follow the channels: VOGL on channel 3
// stands before R2DC on channel 2.
constexpr std::array<TSensorVoltageRow, 15> kSensorVoltageRows{{
    {"HR_RSR", 44, 0},
    {"LS_RSR", 44, 1},
    {"KHZ_OFFSET", 44, 2},
    {"VRDH", 45, 0},
    {"VRDL", 45, 1},
    {"VODH", 45, 2},
    {"VODL", 45, 3},
    {"VSS", 46, 0},
    {"VOGH", 46, 1},
    {"VOGL", 46, 3},
    {"R2DC", 46, 2},
    {"VI+", 47, 0},
    {"VI-", 47, 1},
    {"VRST", 47, 2},
    {"VRT", 47, 3},
}};
// Counted from 0 in the table above; it has to move with the VI+ row.
constexpr std::size_t kVoltageRowVIPlus = 11;

// DAC codes of the vertical clock amplitudes on the classic clock DAC.
constexpr std::array<std::array<uint8_t, 2>, 5> kClockDacCodes{
    {{32, 0}, {36, 0}, {39, 240}, {43, 240}, {47, 240}}};

// Clamps where a plain cast would wrap: -14 becomes 0, not 242, and 300 becomes 255.
uint8_t LimitToByte(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Any value other than 1 falls back to 0, so the result can index a two-row table without a
// further check.
int32_t HighCapacityIndex(const TAcqData& settings) {
    return settings.mHighCapacity == 1 ? 1 : 0;
}

// The amplitudes a Brenta or Kolm head offers: those whose steps below its clock DAC base the DAC
// can make, base / step + 1, at most the maximum. A base that could not be read (-1) leaves the
// count as it was.
void CountVSAmplitudesFromBase(TAcqData& settings, int32_t base) {
    // With base 100 and step 30 the count is 100 / 30 + 1 = 4, for the values 100, 70, 40 and 10.
    // A step of 0 or less also leaves the count alone, which avoids a division by zero.
    const int32_t step = settings.miVerticalClockVoltageStep;
    if (base >= 0 && step > 0) {
        settings.miNumberVSAmplitudes =
            std::min(base / step + 1, settings.miMaxNumberVerticalClockVoltages);
    }
}

// The length test comes first because std::equal reads as many characters from the right as the
// left has. The casts are needed since toupper is undefined for negative char values.
bool SameIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// (43, 44) of the early heads by readout code and speed; nothing for other codes.
std::optional<std::pair<uint8_t, uint8_t>> EarlySpeedSelect(std::string_view code, float speed) {
    // Speeds are compared exactly. A known code with an unlisted speed gives (0, 0), which is
    // written, while an unknown code gives no pair and leaves the registers alone. Speed 3 means
    // (1, 0) for code 2C but (0, 1) for 2D and 2E.
    if (SameIgnoringCase(code, "2C")) {
        if (speed == 3.0f) {
            return std::pair<uint8_t, uint8_t>{1, 0};
        }
        if (speed == 1.0f) {
            return std::pair<uint8_t, uint8_t>{1, 1};
        }
        return std::pair<uint8_t, uint8_t>{0, 0};
    }
    if (SameIgnoringCase(code, "2D") || SameIgnoringCase(code, "2E")) {
        if (speed == 5.0f) {
            return std::pair<uint8_t, uint8_t>{1, 0};
        }
        if (speed == 3.0f) {
            return std::pair<uint8_t, uint8_t>{0, 1};
        }
        if (speed == 1.0f) {
            return std::pair<uint8_t, uint8_t>{1, 1};
        }
        return std::pair<uint8_t, uint8_t>{0, 0};
    }
    return std::nullopt;
}

}  // namespace

// Finds the selected speed's place within its own channel, unlike selected->index, which callers
// here use across the combined list. The value must match exactly. No selection and no match both
// give 0, so callers cannot tell them from the first speed.
int32_t Micro::SpeedPosition(const TAcqData& settings) const {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return 0;
    }
    const TChannelRecord& channel = settings.mADChannel[selected->channel];
    // Bounds the loop by the array size even if the stored count is negative or too large.
    const int32_t count = std::clamp(channel.mNumSpeeds, 0, TChannelRecord::kMaxSpeeds);
    for (int32_t position = 0; position < count; ++position) {
        if (channel.mSpeeds[position] == selected->speed) {
            return position;
        }
    }
    return 0;
}

// The count of amplitudes offered is the derivation's maximum, which only a Brenta or Kolm head's
// base read below narrows: a read that fails keeps the count the last read gave.
void Micro::WriteVSAmplitude(TAcqData& settings) {
    const int32_t amplitude = settings.VertClockAmp;
    if (IsJKChannel(settings)) {
        // Amplitude 0 takes its own register and skips the four amplitude registers and their
        // pauses.
        if (amplitude == 0) {
            I2CWrite(kVoltageDac44, kRegisterJKAmplitudeOff, 0);
            return;
        }
        // Amplitude 1 gives 100, 2 gives 150 and 4 gives 250; from 5 on the value wraps, 300
        // becoming 44.
        const auto value = static_cast<uint8_t>((amplitude * 50 + 50) % 256);
        // The same value goes to four registers, with a pause of at least 10 ms between writes and
        // after the last one.
        for (std::size_t i = 0; i < kJKAmplitudeRegisters.size(); ++i) {
            if (i > 0) {
                SleepAtLeast(kJKAmplitudePauseMs);
            }
            I2CWrite(kVoltageDac44, kJKAmplitudeRegisters[i], value);
        }
        SleepAtLeast(kJKAmplitudePauseMs);
        return;
    }
    if (IsUSBPlatformProduct()) {
        if (IsVexaUltra() || IsKolmL()) {
            WriteVSAmplitudeFromBase(settings);
        } else {
            WriteVSAmplitudeUSB(settings);
        }
        return;
    }
    const bool model4240 =
        mp_headModelText && std::strstr(mp_headModelText.get(), kSensor4240) != nullptr;
    // The 4240 heads and heads with the register override keep the clock DAC as it is.
    if (model4240 || settings.mbRegisterOverride != 0) {
        return;
    }
    // Amplitudes outside 1 to 4 use the first row, so a negative or too large setting cannot index
    // past the table.
    const std::array<uint8_t, 2>& codes = amplitude >= 1 && amplitude <= 4
                                              ? kClockDacCodes[static_cast<std::size_t>(amplitude)]
                                              : kClockDacCodes[0];
    const std::array<uint8_t, 3> block{2, codes[0], codes[1]};
    I2CBlockWrite(kClockDac, block);
}

// A base that could not be read makes no amplitude: the write is skipped.
void Micro::WriteVSAmplitudeFromBase(TAcqData& settings) {
    uint8_t base = 0;
    if (I2CRead(kVoltageDac44, kRegisterBaseVoltage, base) != kSuccess) {
        return;
    }
    // Each level lowers the base by 27: base 120 at amplitude 2 gives 66, while base 40 would give
    // -14 and is held at 0. The override stops the write, not the read.
    const uint8_t value = LimitToByte(int32_t{base} - 27 * settings.VertClockAmp);
    if (settings.mbRegisterOverride == 0) {
        I2CWrite(kVoltageDac44, kRegisterClockLevel, value);
    }
}

// The DAC base of the vertical clock: the settings' VI+ byte on large sensors, else read from
// device 47; -1 when the read failed.
int32_t Micro::ReadVSAmplitudeBase(const TAcqData& settings) {
    // Large sensors from miEPROMVersion 14 answer from the settings without touching the bus.
    if (IsLargeSensorCode(settings.mSensorName) && settings.miEPROMVersion >= 14) {
        return settings.mSensorVoltages[HighCapacityIndex(settings)][kVoltageRowVIPlus];
    }
    // Two steps in fixed order: the vendor request addresses the DAC, then the burst read fetches
    // one byte. The wider return type leaves room for -1 beside the byte values 0 to 255.
    std::array<uint8_t, 1> request{32};
    if (OrvelVendorRequest(kRequestReadVoltage, 0, kVoltageDac47, 0, request) != kSuccess) {
        return -1;
    }
    uint8_t base = 0;
    if (I2CBurstRead(kVoltageDac47, 1, &base) != kSuccess) {
        return -1;
    }
    return base;
}

void Micro::WriteVSAmplitudeUSB(TAcqData& settings) {
    const int32_t base = ReadVSAmplitudeBase(settings);
    if (base < 0) {
        return;
    }
    // Done before the override test, so the offered count is refreshed even when the amplitude
    // itself is not written.
    if (IsBrenta() || IsKolm()) {
        CountVSAmplitudesFromBase(settings, base);
    }
    // Base 200 with step 20 and amplitude 3 gives 140. The register override holds back only the
    // DAC write.
    const uint8_t value =
        LimitToByte(base - settings.miVerticalClockVoltageStep * settings.VertClockAmp);
    if (settings.mbRegisterOverride == 0) {
        const std::array<uint8_t, 2> block{0, value};
        I2CBlockWrite(kVoltageDac47, block);
    }
}

// Refreshes the count without writing an amplitude. The base is read inside the test, so other
// heads cause no bus traffic.
void Micro::UpdateVSAmplitudeCount(TAcqData& settings) {
    if (IsBrenta() || IsKolm()) {
        CountVSAmplitudesFromBase(settings, ReadVSAmplitudeBase(settings));
    }
}

void Micro::UpdateVerticalClockVoltageCount(TAcqData& acqData) {
    UpdateVSAmplitudeCount(acqData);
}

// The layout is the head model's register count; without the Vexa flag the head has none.
void Micro::GetSpeedRegisterBlockLayout(char codeCharacter, int32_t version, int32_t& length,
                                        bool& offset) const {
    length = 0;
    offset = false;
    // Length 0 makes WriteSpeedRegisterBlock stop before it writes any block register.
    if (!mbEMCCDHead) {
        return;
    }
    const TSpeedRegisterCount count =
        SpeedRegisterCountFor(ProductId(), IsUSB(), codeCharacter, version);
    length = count.count;
    offset = count.perGain;
}

TSpeedRegisterCount Micro::GetRegisterCount(char modelLetter, int32_t version) {
    TSpeedRegisterCount count;
    GetSpeedRegisterBlockLayout(modelLetter, version, count.count, count.perGain);
    return count;
}

// Tells which of an entry's per-gain blocks to use. Gains per speed take precedence over gains per
// channel; heads with neither use block 0 below miEPROMVersion 5 and the pre-amp gain index from
// there on.
int32_t Micro::GetPreAmpGainBlockIndex(const TAcqData& settings, int32_t channel) const {
    if (HasPerSpeedPreAmpGains()) {
        return settings.mPreAmpGainSlot;
    }
    // A head with gains per channel selects them by the channel's own index (SetPreAmpGain's).
    if (HasPerChannelPreAmpGains(channel)) {
        return settings.mPreAmpGainRequestIndex;
    }
    return settings.miEPROMVersion < 5 ? 0 : settings.mPreAmpGainIndex;
}

// Finds the register block for the selected speed, amplifier and, where the layout has them, gain,
// checks that it lies inside the table and sends it byte by byte. Without a selected speed nothing
// happens.
void Micro::WriteSpeedRegisterBlock(TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return;
    }
    const int32_t version = settings.miEPROMVersion;
    const bool jk = IsJKChannel(settings);
    if (jk && version > 9) {
        // Picks the selected speed's bit from the mask: mask 5 with index 2 gives 1. Indexes of 8
        // and above write 0.
        const int32_t bit =
            selected->index < 8 ? (settings.mRegister248SpeedMask >> selected->index) & 1 : 0;
        I2CWrite(kControl, kRegisterSpeedMask, static_cast<uint8_t>(bit));
    }
    // The second amplifier's entries follow those of the first: with 4 readout speeds, index 1
    // becomes entry 5.
    int32_t entry = selected->index;
    if (settings.mAmplifier == 1) {
        entry += std::clamp(settings.number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
    }
    // Noted before the range check, so it changes even if the block turns out to lie outside the
    // table and is not sent.
    mRegisterBlockChannel = selected->channel;

    const std::string code = ReadoutCodeOf(settings, selected->channel);
    int32_t length = 0;
    bool offset = false;
    GetSpeedRegisterBlockLayout(code.size() > 1 ? code[1] : '\0', version, length, offset);
    int32_t stride = 0;
    GetRegisterLimit(version, &stride);
    // An entry spans stride bytes and may hold several gain blocks of length bytes. Entry 2 with
    // stride 120, gain block 1 and length 40 starts at 2 * 120 + 40 = 280.
    int32_t start = entry * stride;
    if (offset) {
        start += GetPreAmpGainBlockIndex(settings, selected->channel) * length;
    }
    const auto tableSize = static_cast<int32_t>(sizeof settings.SpeedRegisterTable);
    // The length must fit the stride because the working copy below is stride bytes long.
    // Comparing start with tableSize - length also refuses a block that begins inside the table
    // but runs past its end.
    if (length <= 0 || length > stride || start < 0 || start > tableSize - length) {
        return;
    }
    // A zero-filled working copy, so that the byte swapped in below changes what is sent and not
    // the settings table.
    std::vector<uint8_t> block(static_cast<std::size_t>(stride), 0);
    std::copy_n(settings.SpeedRegisterTable + start, length, block.begin());
    // Older heads behind the hardware-version-38 PCI controller take byte 38 in place of 24.
    if (!IsUSB() && miTimingShift == 1 && miHeadEngineVersion < kNewHeadEngineVersion &&
        block.size() > kRegisterBlockByte38) {
        block[kRegisterBlockByte24] = block[kRegisterBlockByte38];
    }

    if (IsKolmXL()) {
        for (int32_t k = 0; k < length; ++k) {
            const int32_t reg = k < kKolmXLFirstBlockBytes
                                    ? kRegisterFirstBlock + k
                                    : kRegisterKolmXLSecondBlock + k - kKolmXLFirstBlockBytes;
            I2CWrite(kControl, static_cast<uint8_t>(reg), block[static_cast<std::size_t>(k)]);
        }
        return;
    }
    // Other heads take the block in one run from register 64: byte 24 goes to register 88.
    for (int32_t k = 0; k < length; ++k) {
        I2CWrite(kControl, static_cast<uint8_t>(kRegisterFirstBlock + k),
                 block[static_cast<std::size_t>(k)]);
    }
}

// Chooses one source for registers 43 and 44 by head family. A USB Quell gets no write at all;
// heads not named here use the settings table from miEPROMVersion 2 and the fixed pairs before
// that.
void Micro::WriteAmplifierSpeedSelect(TAcqData& settings) {
    if (IsBrenta() || IsKolm() || IsKolmXL() || IsYsolt() || IsYsoltCCD()) {
        WriteAmplifierSpeedSelectUSB(settings);
        return;
    }
    if (IsOvida()) {
        WriteAmplifierSpeedSelectOvida(settings);
        return;
    }
    if (IsUSBQuell()) {
        return;
    }
    if (settings.miEPROMVersion >= 2) {
        WriteAmplifierSpeedSelectFromTable(settings);
        return;
    }
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return;
    }
    const auto select =
        EarlySpeedSelect(ReadoutCodeOf(settings, selected->channel), selected->speed);
    if (select) {
        I2CWrite(kControl, kRegisterAmplifierSelect, select->first);
        I2CWrite(kControl, kRegisterSpeedSelect, select->second);
    }
}

// One table value carries both selects: bit 0 goes to register 43 and bit 1 to register 44. A
// value of 2 therefore writes 0 and 1.
void Micro::WriteAmplifierSpeedSelectFromTable(const TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return;
    }
    const TChannelRecord& channel = settings.mADChannel[selected->channel];
    int32_t entry = SpeedPosition(settings);
    // The other amplifier's values follow the channel's own speeds: with 3 speeds, position 1
    // becomes entry 4.
    if (settings.mAmplifier != 0) {
        entry += channel.mNumSpeeds;
    }
    if (entry < 0 || entry >= static_cast<int32_t>(std::size(channel.mSpeedSelect))) {
        return;
    }
    const int32_t select = channel.mSpeedSelect[entry];
    I2CWrite(kControl, kRegisterAmplifierSelect, static_cast<uint8_t>(select & 1));
    I2CWrite(kControl, kRegisterSpeedSelect, static_cast<uint8_t>((select >> 1) & 1));
}

void Micro::WriteAmplifierSpeedSelectUSB(TAcqData& settings) {
    // New firmware relies on the settings table and gets no write below miEPROMVersion 2.
    if (settings.mHeadNewFirmware != 0) {
        if (settings.miEPROMVersion >= 2) {
            WriteAmplifierSpeedSelectFromTable(settings);
        }
        return;
    }
    // Older firmware starts from 0 in both registers and then raises register 44 for a speed of
    // about 1. The window of 0.99 to 1.01 absorbs rounding in the stored speed.
    I2CWrite(kControl, kRegisterAmplifierSelect, 0);
    I2CWrite(kControl, kRegisterSpeedSelect, 0);
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (selected && selected->speed > 0.99f && selected->speed < 1.01f) {
        I2CWrite(kControl, kRegisterSpeedSelect, 1);
    }
}

// Unlike the shared table reader, this one takes bit 0 of two entries: the speed's own for
// register 43 and the one mNumSpeeds further on for register 44. With 2 speeds, position 1 reads
// entries 1 and 3.
void Micro::WriteAmplifierSpeedSelectOvida(TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return;
    }
    const TChannelRecord& channel = settings.mADChannel[selected->channel];
    const int32_t position = SpeedPosition(settings);
    // Checking the further entry is enough, since SpeedPosition is never negative and position
    // lies below second unless the speed count is negative, which fails the check.
    const int32_t second = channel.mNumSpeeds + position;
    if (second < 0 || second >= static_cast<int32_t>(std::size(channel.mSpeedSelect))) {
        return;
    }
    I2CWrite(kControl, kRegisterAmplifierSelect,
             static_cast<uint8_t>(channel.mSpeedSelect[position] & 1));
    I2CWrite(kControl, kRegisterSpeedSelect,
             static_cast<uint8_t>(channel.mSpeedSelect[second] & 1));
}

// Sends one byte for each table row, from the voltage set that the high-capacity setting selects.
uint32_t Micro::WriteSensorVoltages(const TAcqData& settings) {
    const auto& voltages = settings.mSensorVoltages[HighCapacityIndex(settings)];
    for (std::size_t row = 0; row < kSensorVoltageRows.size(); ++row) {
        const std::array<uint8_t, 2> block{kSensorVoltageRows[row].channel, voltages[row]};
        I2CBlockWrite(kSensorVoltageRows[row].device, block);
    }
    return kSuccess;
}

// Without a bus the call does nothing; the answer is 0 either way.
int32_t Micro::WriteAdjustedCCDVoltage(const TAcqData& settings) {
    if (TI2CInterface* const bus = GetI2CInterface()) {
        TCCDVoltageAdjust::WriteSettingsToHead(settings, *bus);
    }
    return 0;
}

// Two unrelated paths. An Ovida gets its front-end values and a mode register; other heads go
// through WritePreAmpGainBits, and a USB Quell with a selected speed also gets a reset byte.
void Micro::WritePreAmpAndOutputMode(TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!IsOvida()) {
        WritePreAmpGainBits(settings);
        if (!IsUSBQuell() || !selected) {
            return;
        }
        const int32_t gain = settings.mPreAmpGainIndex;
        // Skips the DAC write while gain and speed index match the last one sent. Code that needs
        // the byte sent again for the same pair must first change the remembered values.
        if (gain == mLastPreAmpIndex && selected->index == mLastPreAmpSpeedIndex) {
            return;
        }
        // The head's reset bytes: three pre-amp gains for each of its speeds.
        const auto& resetBytes = settings.mUSBQuellDDGSettings.mPAGAmpRst;
        // Speed index 2 with gain 1 reads entry 7. A gain outside 0 to 2 is refused, as it would
        // land on another speed's bytes; the remembered pair is then left unchanged.
        const int32_t entry = selected->index * 3 + gain;
        if (gain < 0 || gain >= 3 || entry >= static_cast<int32_t>(std::size(resetBytes))) {
            return;
        }
        I2CWrite(kVoltageDac46, kRegisterQuellPreAmp, resetBytes[entry]);
        mLastPreAmpIndex = gain;
        mLastPreAmpSpeedIndex = selected->index;
        return;
    }
    if (!selected) {
        return;
    }
    const TChannelRecord& channel = settings.mADChannel[selected->channel];
    // Four speeds for each of two gains: gain 1 at position 2 gives entry 6, which the lambda
    // below splits back into table[1][2].
    const int32_t entry = settings.mPreAmpGainIndex * 4 + SpeedPosition(settings);
    if (settings.mPreAmpGainIndex < 0 || entry < 0 || entry >= 8) {
        return;
    }
    const auto at = [entry](const uint16_t(&table)[2][4]) { return table[entry / 4][entry % 4]; };
    ApplyOvidaFrontEnd(at(channel.mChVGA), at(channel.mChPxGA), at(channel.mChClamp));
    // A sensor mode word above 0 wins over the channel: it gives 2 on any channel, else channels
    // above 0 give 3 and channel 0 gives 0.
    uint8_t mode = 0;
    if (settings.mSensorModeWord > 0) {
        mode = 2;
    } else if (selected->channel > 0) {
        mode = 3;
    }
    I2CWrite(kControl, kRegisterOvidaMode, mode);
}

// USB platform heads take the level through two registers, other heads through mailbox commands
// whose availability depends on the firmware build.
uint32_t Micro::WriteBaselineClamp(int32_t clampFlag, int32_t clampLevel) {
    if (IsUSBPlatformProduct()) {
        if (GetFrontEndBoardId() > 2) {
            // Clamping off is expressed as level 0. Level 1000 is split into 3 for the high
            // register and 232 for the low one; boards with an id of 2 or less get neither.
            const int32_t value = clampFlag != 0 ? clampLevel : 0;
            I2CWrite(kControl, kRegisterClampHigh, static_cast<uint8_t>(value >> 8));
            I2CWrite(kControl, kRegisterClampLow, static_cast<uint8_t>(value));
        }
        return kSuccess;
    }
    uint16_t version = 0;
    uint16_t build = 0;
    GetStoredHeadFirmwareVersion(miCameraIndex, version, build);
    uint32_t result = kSuccess;
    // Both build limits are exclusive: build 145 gets no command, build 150 the on/off command
    // alone and build 170 both. When both are sent, the result returned is that of the level
    // command.
    if (build > kFirstClampBuild) {
        TMailboxRecord command;
        TMailboxRecord reply;
        command.command = kCommandClampOn;
        command.p1 = clampFlag == 1 ? 1 : 0;
        result = ExecuteMailboxCommand(command, reply);
        if (build > kFirstClampLevelBuild) {
            command.command = kCommandClampLevel;
            command.p1 = static_cast<uint32_t>(clampLevel);
            result = ExecuteMailboxCommand(command, ClearMailboxRecord(reply));
        }
    }
    return result;
}

void Micro::WritePreAmpGainRegister(std::span<const uint8_t> codes, const TAcqData& settings) {
    // A negative index, or one past the end of the codes, writes nothing, so the register keeps
    // its previous code.
    const int32_t index = GetGainTableIndex(settings);
    if (index >= 0 && index < static_cast<int32_t>(codes.size())) {
        I2CWrite(kControl, kRegisterPreAmpCode, codes[static_cast<std::size_t>(index)]);
    }
}

void Micro::WritePreAmpGainRegisterExtended(std::span<const uint8_t> codes,
                                            const TAcqData& settings) {
    if (settings.miEPROMVersion >= 15) {
        WritePreAmpGainRegister(codes, settings);
    }
}

void Micro::WritePreAmpGainRegisterBySpeed(std::span<const uint8_t> codes,
                                           const TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return;
    }
    const float speed = selected->speed;
    // Speeds of 0.1 and 1.0 fall just under the first two limits and give 0 and 1; 3.0 gives 2. A
    // speed of 5 gives 3 with new firmware and 2 without it.
    std::size_t k = 2;
    if (speed < 0.101f) {
        k = 0;
    } else if (speed < 1.01f) {
        k = 1;
    } else if (settings.mHeadNewFirmware != 0 && speed >= 3.01f) {
        k = 3;
    }
    if (k < codes.size()) {
        I2CWrite(kControl, kRegisterPreAmpCode, codes[k]);
    }
}

// Indexed by readout_index, not by the selected speed, and idle below miEPROMVersion 14.
void Micro::WriteSpeedGainRegisters(std::span<const uint8_t> codes, std::span<const uint16_t> words,
                                    const TAcqData& settings) {
    const int32_t version = settings.miEPROMVersion;
    const int32_t index = settings.readout_index;
    if (version < 14 || index < 0) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    // From version 16 a 16-bit word is split over two registers: 291 writes 35 to the low one and
    // 1 to the high one. Versions 14 and 15 have a single byte, so the high register is cleared to
    // keep no old value in it.
    if (settings.mHeadNewFirmware != 0 && GetFrontEndBoardId() >= 21) {
        if (version >= 16) {
            if (i < words.size()) {
                I2CWrite(kControl, kRegisterSpeedGainLow, static_cast<uint8_t>(words[i]));
                I2CWrite(kControl, kRegisterSpeedGainHigh, static_cast<uint8_t>(words[i] >> 8));
            }
        } else if (i < codes.size()) {
            I2CWrite(kControl, kRegisterSpeedGainLow, codes[i]);
            I2CWrite(kControl, kRegisterSpeedGainHigh, 0);
        }
        return;
    }
    if (i < codes.size()) {
        I2CWrite(kControl, kRegisterSpeedGain, codes[i]);
    }
}

// Relies on the capability record of this camera's slot, so a missing slot table or record means
// no write. The same direction byte goes to both direction registers ahead of the output masks.
void Micro::WriteSensorPortRegisters(const TAcqData& settings) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TCameraCapabilities* const capabilities =
        tables != nullptr ? tables->GetCapabilities(miCameraIndex) : nullptr;
    if (capabilities == nullptr || !capabilities->IsKolmXL()) {
        return;
    }
    I2CWrite(kControl, kRegisterPortsDirection, settings.mPortsDirection);
    I2CWrite(kControl, kRegisterPortsDirection2, settings.mPortsDirection);
    uint8_t first = 0;
    uint8_t second = 0;
    GetPortOutputMasks(settings, first, second);
    I2CWrite(kControl, kRegisterPortsFirst, first);
    I2CWrite(kControl, kRegisterPortsSecond, second);
}

void Micro::WriteConfigRegisterTriples(const TAcqData& settings) {
    if (settings.miEPROMVersion <= 40 || settings.mbRegisterTriples == 0) {
        return;
    }
    // With fewer than two amplifiers the capacity setting picks the table, otherwise the amplifier
    // does. Values other than 0 and 1 are turned away below.
    const int32_t table =
        settings.mNumAmplifiers < 2 ? settings.mHighCapacity : settings.mAmplifier;
    if (table < 0 || table >= 2) {
        return;
    }
    for (const auto& triple : settings.mRegisterTriples[table]) {
        // A triple is device, register and value; device 0 marks an empty place and is passed
        // over, while later triples are still written.
        if (triple[0] != 0) {
            I2CWrite(triple[0], triple[1], triple[2]);
        }
    }
}

void Micro::WriteKolmLSpeedBit(uint8_t bit) {
    if (!IsKolmL()) {
        return;
    }
    // Keeps only bit 0, so the caller can pass a shifted mask with higher bits still set. The
    // strobe register is written after the value.
    I2CWrite(kKolmLController, kRegisterKolmLSpeed, static_cast<uint8_t>(bit & 1));
    I2CWrite(kKolmLController, kRegisterKolmLStrobe, kKolmLStrobe);
}
