// EM gain control: the four EM gain modes and their ranges, the EM gain DAC writers of each head
// family, and the over-exposure protection threshold that follows the EM gain.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "head/AFE.h"
#include "head/EMGainConversion.h"
#include "head/Micro.h"
#include "head/MicroGainPosition.h"
#include "head/PreAmpGainMap.h"
#include "settings/AcqData.h"
#include "settings/ChannelRecord.h"
#include "settings/CountConvert.h"
#include "settings/HeadProducts.h"
#include "settings/PreAmpGainTable.h"

namespace {

constexpr uint32_t kInvalidParameter = 20066;
constexpr int32_t kRealGainCap = 300;
constexpr int32_t kTirel285RealGainCap = 200;
constexpr int32_t kFirstCalibratedVersion = 9;
constexpr int32_t kProtectionOff = 65535;
constexpr int32_t kProtectionCommand = 39;
constexpr uint8_t kEMDAC = 12;
constexpr uint8_t kVexaUltraEMDAC = 13;
constexpr uint8_t kUSBPlatformValueChannel = 1;
constexpr int32_t kTwelveBitMaximum = 4095;

constexpr std::array kUSBPlatformWriterProducts{
    HeadProducts::kBrenta,   HeadProducts::kKolm,   HeadProducts::kYsolt, HeadProducts::kOvida,
    HeadProducts::kYsoltCCD, HeadProducts::kKolmXL, HeadProducts::kKolmL};

bool IsRealGainMode(int32_t mode) {
    return mode == 2 || mode == 3;
}

bool IsAmong(std::span<const int32_t> ids, int32_t id) {
    return std::ranges::find(ids, id) != ids.end();
}

// An 8-bit scale setting (mode 0) on the DAC's full scale, never beyond its top.
int32_t ToFullDACScale(int32_t setting, int32_t bits) {
    return static_cast<int32_t>(
        std::min<int64_t>(static_cast<int64_t>(setting) << (bits - GainPosition::kByteBits),
                          GainPosition::DACMaximum(bits)));
}

// Sends `bytes` to `device`, once more after a failure; the last attempt's result.
uint32_t WriteWithRetry(Micro& micro, uint8_t device, std::span<const uint8_t> bytes) {
    const uint32_t result = micro.I2CBlockWrite(device, bytes);
    return result == Micro::kSuccess ? result : micro.I2CBlockWrite(device, bytes);
}

struct CodeSpan {
    int32_t low = 0;   // the code of DAC value 1
    int32_t high = 0;  // the code of the top of the DAC's scale
};

// The EM DAC codes a USB platform head spans at a readout: ChMin and ChMax of its table column.
// A column whose codes span nothing is one the head data do not carry (the head structure's
// standard gain pages hold four speed columns, so a fifth speed keeps the tables' construction
// defaults); its readout takes the span of the nearest lower column that has one, since the EM
// register's drive does not depend on the pixel rate. Taking the column at the speed's position
// alone, whatever it holds, would write its one code for every EM gain: the fastest speed of
// every shipped five-speed head would multiply the same at any gain the user sets. A column the
// head does carry is always its own speed's, so the rule changes nothing where the data are there.
CodeSpan EMCodeSpanAt(const TChannelRecord& channel, int32_t row, int32_t speed) {
    for (int32_t column = speed; column >= 0; --column) {
        const CodeSpan span{channel.mGainTableB[row][column], channel.mGainTableC[row][column]};
        if (span.high > span.low) {
            return span;
        }
    }
    return {channel.mGainTableB[row][speed], channel.mGainTableC[row][speed]};
}

}  // namespace

int32_t Micro::ComputeEMGainDACValue(TAcqData& settings) {
    const int32_t bits = settings.mEMGainDACBits;
    if (!GainPosition::IsValidDACWidth(bits)) {
        return -1;
    }
    const bool on = settings.mEMGainActive != 0 && settings.mAmplifier == 0;
    const int32_t setting = on ? std::max(settings.Gain, 0) : 0;
    const int32_t maximum = GainPosition::DACMaximum(bits);
    if (IsRealGainMode(settings.mEMGainMode)) {
        return setting > 0 ? EMGainConversion::HeadDAC(settings, setting, maximum) : 0;
    }
    const int64_t dac = settings.mEMGainMode == 0
                            ? static_cast<int64_t>(setting) << (bits - GainPosition::kByteBits)
                            : setting;
    // A setting beyond the DAC's scale takes the top of the scale, never a wrapped low gain.
    return static_cast<int32_t>(std::min<int64_t>(dac, maximum));
}

uint32_t Micro::ApplyEMCCDGain(TAcqData& settings) {
    ApplyEMProtectionThreshold(settings);
    const int32_t dac = ComputeEMGainDACValue(settings);
    if (dac < 0) {
        return kInvalidParameter;
    }
    if (settings.mDynamicCDSOffsetEnabled != 0) {
        WriteReadoutGainValue(settings);
    }
    if (IsVexaUltra()) {
        WriteEMCompensationVexaUltra(settings);
    } else if (IsYsoltCCD()) {
        WriteEMCompensationYsoltCCD(settings);
    } else if (IsKolmXL() || IsKolmL()) {
        WriteEMCompensationKolm(settings);
    } else if (!IsUSBIntensifiedHead() && !IsUSBQuell() && !IsUSBPlatformProduct() &&
               !IsTirelOrPemrin() && !IsDEVIDIZ()) {
        WriteEMOffsetCompensation(settings);
    }
    return WriteEMGainDAC(settings, dac);
}

uint32_t Micro::WriteEMGainDAC(TAcqData& settings, int32_t dac) {
    const int32_t productId = ProductId();
    if (IsAmong(kUSBPlatformWriterProducts, productId)) {
        return WriteEMGainUSBPlatform(dac, settings);
    }
    if (productId == HeadProducts::kTirel || productId == HeadProducts::kPemrin) {
        return WriteEMGainTirel(dac, settings.mEMGainDACBits);
    }
    if (productId == HeadProducts::kUSBIntensified || productId == HeadProducts::kUSBQuell) {
        // The gain of an intensified head is its MCP gain.
        return SetMCPGain(dac);
    }
    return WriteEMGainGeneric(dac, settings.mEMGainDACBits);
}

void Micro::GetEMGainDACAddress(uint8_t& address) const {
    address = IsVexaUltra() ? kVexaUltraEMDAC : kEMDAC;
}

void Micro::GetCompensationDACAddress(uint8_t& address) const {
    address = IsVexaUltra() ? kEMDAC : kVexaUltraEMDAC;
}

uint32_t Micro::WriteEMGainGeneric(int32_t dac, int32_t bits) {
    if (!GainPosition::IsValidDACWidth(bits)) {
        return kInvalidParameter;
    }
    uint8_t device = 0;
    GetEMGainDACAddress(device);
    const uint8_t enable = mbEMCCDHead ? 12 : 3;
    const uint8_t valueChannel = mbEMCCDHead ? 4 : 1;
    if (dac <= 0) {
        const uint32_t result = WriteWithRetry(*this, device, GainPosition::Encode12(enable, 0));
        mbEMGainOn = false;
        return result;
    }
    if (!mbEMGainOn) {
        // A failed enable is reported and sent again with the next value.
        const uint32_t result =
            WriteWithRetry(*this, device, std::array<uint8_t, 3>{enable, 47, 255});
        if (result != kSuccess) {
            return result;
        }
        mbEMGainOn = true;
    }
    const int32_t maximum = GainPosition::DACMaximum(bits);
    const int32_t inverted = maximum - std::min(dac, maximum);
    return WriteWithRetry(*this, device,
                          bits == 12 ? GainPosition::Encode12(valueChannel, inverted)
                                     : GainPosition::Encode8(valueChannel, inverted));
}

uint32_t Micro::WriteEMGainTirel(int32_t dac, int32_t bits) {
    if (!GainPosition::IsValidDACWidth(bits)) {
        return kInvalidParameter;
    }
    uint32_t result = kSuccess;
    if (dac <= 0) {
        result = WriteWithRetry(*this, kEMDAC, GainPosition::Encode12(12, 0));
        mbEMGainOn = false;
    } else {
        if (!mbEMGainOn) {
            const uint8_t low = bits == GainPosition::kByteBits ? 240 : 255;
            result = WriteWithRetry(*this, kEMDAC, std::array<uint8_t, 3>{12, 47, low});
            if (result != kSuccess) {
                return result;
            }
            mbEMGainOn = true;
        }
        const int32_t maximum = GainPosition::DACMaximum(bits);
        const int32_t inverted = maximum - std::min(dac, maximum);
        const auto bytes =
            bits == 12 ? GainPosition::Encode12(4, inverted) : GainPosition::Encode8(4, inverted);
        result = I2CBlockWrite(kEMDAC, bytes);
    }
    if (result == kSuccess && mbTirel285 && mp_afe) {
        const bool on = dac > 0;
        result = static_cast<uint32_t>(mp_afe->SetRegister1(on ? 77 : 124));
        if (result == kSuccess) {
            result = static_cast<uint32_t>(mp_afe->SetRegisters4To7(on ? 58 : 31));
        }
    }
    return result;
}

// DAC values 1 to the top of the EM gain DAC's scale span the readout's codes from ChMin to
// ChMax: 1..255 on an 8-bit DAC, as the head tables are written, and 1..4095 on a 12-bit one,
// whose values are not cut to the 8-bit scale: cut, every value from 255 up would give the top
// code.
uint32_t Micro::WriteEMGainUSBPlatform(int32_t dac, TAcqData& settings) {
    const int32_t bits = settings.mEMGainDACBits;
    if (!GainPosition::IsValidDACWidth(bits)) {
        return kInvalidParameter;
    }
    const int32_t top = GainPosition::DACMaximum(bits);
    const int32_t value = std::clamp(dac, 0, top);
    if (value == 0) {
        return WriteEMGainDAC12Bit(0);
    }
    const std::optional<GainPosition::TTablePosition> position =
        GainPosition::Locate(*this, settings, GainPosition::RowRule::EMGain);
    if (!position) {
        return kInvalidParameter;
    }
    const CodeSpan span =
        EMCodeSpanAt(settings.mADChannel[position->channel], position->row, position->speed);
    const double low = span.low;
    const double code = low + std::trunc((value - 1.0) / (top - 1.0) * (span.high - low));
    return WriteEMGainDAC12Bit(
        static_cast<int32_t>(std::clamp(code, 0.0, static_cast<double>(kTwelveBitMaximum))));
}

uint32_t Micro::WriteEMGainDAC12Bit(int32_t value) {
    return WriteWithRetry(
        *this, kEMDAC,
        GainPosition::Encode12(kUSBPlatformValueChannel, std::clamp(value, 0, kTwelveBitMaximum)));
}

uint32_t Micro::GetEMGainRange(TAcqData& settings, int32_t& lowest, int32_t& highest) {
    const int32_t bits = std::clamp<int32_t>(settings.mEMGainDACBits, GainPosition::kByteBits,
                                             GainPosition::kWidestDAC);
    const int32_t mode = settings.mEMGainMode;
    highest = GainPosition::DACMaximum(bits);
    int32_t cap = settings.mEMGainDACLimit;
    lowest = 1;
    if (IsRealGainMode(mode) && settings.mEMAdvanced == 0) {
        cap = std::min(cap, IsTirel285() ? kTirel285RealGainCap : kRealGainCap);
    }
    if (mode == 0) {
        highest = 255;
    }
    int32_t capDAC = 0;
    if (ConvertEMGainToDAC(settings, cap, capDAC) < 1) {
        return kSuccess;
    }
    if (mode == 0 && settings.mbFullEMRange == 0) {
        highest = std::min(highest, capDAC >> (bits - GainPosition::kByteBits));
    } else if (mode == 1 && settings.mbFullEMRange == 0) {
        highest = std::min(highest, capDAC);
    } else if (IsRealGainMode(mode)) {
        if (capDAC > highest) {
            int32_t gain = 0;
            ComputeCalibratedEMGain(settings, highest, gain);
            highest = gain;
        } else {
            highest = cap;
        }
        for (int32_t gain = 2; gain <= std::max(cap, 2); ++gain) {
            int32_t dac = 0;
            if (ConvertEMGainToDAC(settings, gain, dac) >= 1) {
                lowest = gain;
                break;
            }
        }
    }
    return kSuccess;
}

uint32_t Micro::SetEMGainMode(TAcqData& settings, int32_t mode) {
    const int32_t old = settings.mEMGainMode;
    const int32_t bits = settings.mEMGainDACBits;
    if (mode < 0 || mode > 3 || !GainPosition::IsValidDACWidth(bits)) {
        return kInvalidParameter;
    }
    int32_t setting = settings.Gain;
    const int32_t shift = bits - GainPosition::kByteBits;
    if (IsRealGainMode(mode)) {
        int32_t capDAC = 0;
        if (settings.miEPROMVersion < kFirstCalibratedVersion ||
            ConvertEMGainToDAC(settings, settings.mEMGainDACLimit, capDAC) < 1) {
            return kInvalidParameter;
        }
        if (!IsRealGainMode(old) && setting > 0) {
            // Mode 0 counts on the 8-bit scale; the calibration works on the full DAC scale.
            const int32_t dac = old == 0 ? ToFullDACScale(setting, bits) : setting;
            int32_t gain = 0;
            setting = ComputeCalibratedEMGain(settings, dac, gain) >= 1 ? gain : 0;
        }
    } else if (mode == 1) {
        if (bits <= GainPosition::kByteBits) {
            return kInvalidParameter;
        }
        if (IsRealGainMode(old)) {
            int32_t dac = 0;
            setting = ConvertEMGainToDAC(settings, setting, dac) >= 1 ? dac : 0;
        } else if (old == 0) {
            setting = ToFullDACScale(setting, bits);
        }
    } else if (mode == 0) {
        if (IsRealGainMode(old)) {
            int32_t dac = 0;
            setting = ConvertEMGainToDAC(settings, setting, dac) >= 1 ? dac >> shift : 0;
        } else if (old == 1) {
            setting >>= shift;
        }
    }
    settings.Gain = setting;
    settings.mEMGainMode = mode;
    return kSuccess;
}

void Micro::ReapplyEMGainLimit(TAcqData& settings) {
    if (!mbEMCCDHead || !settings.GetSettingsOptionFlag()) {
        return;
    }
    int32_t lowest = 0;
    int32_t highest = 0;
    GetEMGainRange(settings, lowest, highest);
    settings.Gain = std::min(settings.Gain, highest);
    ApplyEMCCDGain(settings);
}

uint32_t Micro::ApplyEMProtectionThreshold(TAcqData& settings) {
    mbEMProtectionActive = false;
    uint32_t result = kSuccess;
    const bool vexaUltra = IsVexaUltra();
    if (settings.mbEMProtectionSupported != 0 && IsRealGainMode(settings.mEMGainMode) &&
        settings.mAmplifier == 0 && settings.mEMGainActive != 0) {
        const int32_t channel = GainPosition::ReadoutChannel(settings);
        float current = 0.0f;
        float top = 0.0f;
        if (HasPerSpeedPreAmpGains()) {
            if (mp_preAmpGainMap != nullptr) {
                current = static_cast<float>(mp_preAmpGainMap->GetHeadGainCode(
                    std::clamp(settings.mPreAmpGainSlot, 0, TPreAmpGainMap::kGains - 1)));
                top = static_cast<float>(mp_preAmpGainMap->GetHeadGainCode(2));
            }
        } else if (channel >= 0 && HasPerChannelPreAmpGains(channel) && mp_preAmpGainTable) {
            current = mp_preAmpGainTable->GetGain(settings.mPreAmpGainRequestIndex);
            top = mp_preAmpGainTable->GetGain(mp_preAmpGainTable->GetNumberGains() - 1);
        } else {
            const int32_t count = std::clamp(settings.mNumPreAmpGains, 0, 16);
            const int32_t index = settings.mPreAmpGainIndex;
            if (count > 0 && index >= 0 && index < count) {
                current = settings.mPreAmpGain[index];
                top = settings.mPreAmpGain[count - 1];
            }
        }
        float sensitivity = 0.0f;
        if (channel >= 0) {
            if (vexaUltra) {
                if (const TCountConvert* convert = settings.GetCountConvert()) {
                    sensitivity = convert->GetSensitivity(settings.readout_index,
                                                          settings.mPreAmpGainSlot, channel);
                }
            } else {
                sensitivity = settings.mADChannel[channel].mSensitivity;
            }
        }
        if (sensitivity > 0.0f && top > 0.0f) {
            mbEMProtectionActive = true;
            const double raw =
                vexaUltra ? 100000.0 / sensitivity : 200000.0 * current / (sensitivity * top);
            const int32_t depth =
                channel >= 0 ? std::clamp(settings.mADChannel[channel].mBitDepth, 0, 30) : 16;
            const double limit = std::ldexp(1.0, depth) - 100.0;
            const double threshold = std::clamp(std::trunc(raw), 0.0, std::max(limit, 0.0));
            result = WriteEMProtectionThreshold(static_cast<int32_t>(threshold));
        }
    }
    if (vexaUltra && !(mbEMProtectionActive && settings.Gain >= kRealGainCap)) {
        result = WriteEMProtectionThreshold(kProtectionOff);
    }
    return result;
}

uint32_t Micro::WriteEMProtectionThreshold(int32_t threshold) {
    if (IsVexaUltraModel()) {
        return WriteHeadWordVerified(threshold);
    }
    const TMailboxRecord command{kProtectionCommand, static_cast<uint32_t>(threshold), 0, 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply);
}
