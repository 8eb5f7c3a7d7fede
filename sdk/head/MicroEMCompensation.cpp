// The analog values that follow the EM gain: each head family's table entries of the current
// readout, interpolated over the EM DAC value and written to its compensation DAC.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "head/EMGainConversion.h"
#include "head/Micro.h"
#include "head/MicroGainPosition.h"
#include "settings/AcqData.h"

namespace {

constexpr int32_t kCompensationMaximum = 4095;
constexpr uint8_t kYsoltCCDDevice = 65;
constexpr uint8_t kKolmDevice = 64;
// These version limits are not all tested alike: 42 is the first version that qualifies, 13 and 5
// are the last versions before a change, and 2 is the last version that gets no table-based
// offset.
constexpr int32_t kHighCapacityRangeVersion = 42;
constexpr int32_t kBaselineTemperatureVersion = 13;
constexpr int32_t kTwelveBitOffsetVersion = 5;
constexpr int32_t kFirstTableVersion = 2;
// The cooler off counts as this working temperature, as the EM gain calibration takes it.
constexpr int32_t kCoolerOff = -999;
constexpr int32_t kCoolerOffCelsius = 20;
// Bounds the first index into mSpeedPAGState; readout positions from 4 up get no temperature
// correction.
constexpr int32_t kBaselineSpeeds = 4;

bool IsRealGainMode(int32_t mode) {
    return mode == 2 || mode == 3;
}

// Both 0 and -1 mark a table entry that holds no calibration, so callers must test for them before
// calculating.
bool IsUnset(int32_t value) {
    return value == 0 || value == -1;
}

// With LowByte this splits a value for the bus, high byte first: 1000 becomes 3 and 232. Bits
// above the sixteenth are dropped.
uint8_t HighByte(int32_t value) {
    return static_cast<uint8_t>((value >> 8) & 255);
}
uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 255);
}

}  // namespace

// Gain 0 takes `off`, gain 1 takes `atOne`, and higher gains follow the line through (1, atOne)
// and (top, atTop). With atOne 1000, atTop 2000 and top 201 the slope is 5, so gain 101 gives 995
// + 505 = 1500. Gains above `top` continue along the same line until the clamp stops them.
void Micro::InterpolateEMCompensation(TAcqData& settings, int32_t off, int32_t atTop, int32_t atOne,
                                      int32_t top, int32_t& value) {
    // Any amplifier other than the EM one counts as gain 0, whatever gain is set, and so does a
    // negative gain.
    int32_t gain = settings.GetAmplifierType(settings.mAmplifier) == TAcqData::kEMAmplifier
                       ? std::max(settings.Gain, 0)
                       : 0;
    const int32_t bits = settings.mEMGainDACBits;
    // In modes 2 and 3 the setting is not itself a DAC value, while the line runs over DAC values,
    // so it is converted first. A conversion that gives 0 or less leaves the setting as it was.
    if (IsRealGainMode(settings.mEMGainMode) && gain > 0 && GainPosition::IsValidDACWidth(bits)) {
        const int32_t dac =
            EMGainConversion::HeadDAC(settings, gain, GainPosition::DACMaximum(bits));
        if (dac > 0) {
            gain = dac;
        }
    }
    double v = 0.0;
    if (gain == 0) {
        v = off;
    } else if (gain == 1 || top <= 1) {
        // A line needs a top point above 1; without one the value at gain 1 stands.
        v = atOne;
    } else {
        const float slope = static_cast<float>(atTop - atOne) / static_cast<float>(top - 1);
        v = std::trunc((static_cast<float>(atOne) - slope) + slope * static_cast<float>(gain));
    }
    // The clamp comes before the cast, so a steep line cannot leave the 0 to 4095 range of the
    // DAC.
    value = static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(kCompensationMaximum)));
}

// A value of 0 sends nothing and still returns kSuccess. Otherwise the channel is set to 0 and
// then to the value, and only the result of the second write is returned.
uint32_t Micro::WriteCompensationDAC(uint8_t channel, int32_t value) {
    if (value == 0) {
        return kSuccess;
    }
    uint8_t device = 0;
    GetCompensationDACAddress(device);
    I2CBlockWrite(device, GainPosition::Encode12(channel, 0));
    return I2CBlockWrite(device, GainPosition::Encode12(channel, value));
}

// Serves two converters, each with its own DAC channel and its own last written value. Without
// channel registers, or with a row or column outside the tables, nothing is written and kSuccess
// is returned.
uint32_t Micro::WriteEMCompensationVexaUltra(TAcqData& settings) {
    const int32_t channel = GainPosition::ReadoutChannel(settings);
    const int32_t row = settings.mPreAmpGainSlot;
    const int32_t column = settings.readout_index;
    if (!settings.mbApplyChannelRegisters || channel < 0 || row < 0 ||
        row >= TChannelRecord::kPreAmpGains || column < 0 ||
        column >= TChannelRecord::kSpeedPositions) {
        return kSuccess;
    }
    const TChannelRecord& record = settings.mADChannel[channel];
    const bool em = settings.GetAmplifierType(settings.mAmplifier) == TAcqData::kEMAmplifier;
    // Field order matters, as the sets are filled by position: table C or mChMaxADC2 is the top
    // point, table B or mChMinADC2 the point at gain 1. Without EM the three zeros are never used,
    // because the interpolation then sees gain 0.
    struct TSet {
        int32_t off, atTop, atOne, top;
    };
    // The second converter has no range table of its own: it shares the first one's top point.
    const TSet first = em ? TSet{record.mGainTableA[row][column], record.mGainTableC[row][column],
                                 record.mGainTableB[row][column], record.mGainTableD[row][column]}
                          : TSet{record.mGainTableF[row][column], 0, 0, 0};
    const TSet second = em ? TSet{record.mGainTableG[row][column], record.mChMaxADC2[row][column],
                                  record.mChMinADC2[row][column], record.mGainTableD[row][column]}
                           : TSet{record.mGainTableH[row][column], 0, 0, 0};
    uint32_t result = kSuccess;
    const auto write = [&](const TSet& set, uint8_t dacChannel, int32_t& last) {
        int32_t value = 0;
        InterpolateEMCompensation(settings, set.off, set.atTop, set.atOne, set.top, value);
        // An unchanged value costs no bus traffic. `last` moves only on success, so a failed write
        // is tried again on the next call.
        if (value != last) {
            result = WriteCompensationDAC(dacChannel, value);
            if (result == kSuccess) {
                last = value;
            }
        }
    };
    write(first, 4, mLastCompensationValueA);
    write(second, 8, mLastCompensationValueB);
    return result;
}

// This family needs no interpolation: the table F entry of the current position goes out as it
// stands, and only when it differs from the last one written successfully.
uint32_t Micro::WriteEMCompensationYsoltCCD(TAcqData& settings) {
    const auto position =
        GainPosition::Locate(*this, settings, GainPosition::RowRule::Compensation);
    if (!settings.mbApplyChannelRegisters || !position) {
        return kSuccess;
    }
    const int32_t value =
        settings.mADChannel[position->channel].mGainTableF[position->row][position->speed];
    if (value == mLastCompensationValue) {
        return kSuccess;
    }
    const std::array<uint8_t, 3> bytes{49, HighByte(value), LowByte(value)};
    const uint32_t result = I2CBlockWrite(kYsoltCCDDevice, bytes);
    if (result == kSuccess) {
        mLastCompensationValue = value;
    }
    return result;
}

// Table F is the default. XL heads choose by bit depth and amplifier instead, and keep F at depths
// other than 16, 18 and 20. L heads take table E only from version 42 on with high capacity
// selected.
uint32_t Micro::WriteEMCompensationKolm(TAcqData& settings) {
    const auto position =
        GainPosition::Locate(*this, settings, GainPosition::RowRule::Compensation);
    if (!settings.mbApplyChannelRegisters || !position) {
        return kSuccess;
    }
    const TChannelRecord& record = settings.mADChannel[position->channel];
    const int32_t row = position->row;
    const int32_t speed = position->speed;
    int32_t value = record.mGainTableF[row][speed];
    const bool conventional = settings.mAmplifier == 1;
    if (IsKolmXL()) {
        switch (settings.mBitsPerPixel) {
            case 16:
                value =
                    conventional ? record.mGainTableB[row][speed] : record.mGainTableA[row][speed];
                break;
            case 18:
                value =
                    conventional ? record.mGainTableD[row][speed] : record.mGainTableC[row][speed];
                break;
            case 20:
                value =
                    conventional ? record.mGainTableE[row][speed] : record.mGainTableF[row][speed];
                break;
            default:
                break;
        }
    } else if (IsKolmL() && settings.miEPROMVersion >= kHighCapacityRangeVersion &&
               settings.mHighCapacity == 1) {
        value = record.mGainTableE[row][speed];
    }
    if (value == mLastCompensationValue) {
        return kSuccess;
    }
    const std::array<uint8_t, 3> bytes{48, HighByte(value), LowByte(value)};
    const uint32_t result = I2CBlockWrite(kKolmDevice, bytes);
    if (result == kSuccess) {
        mLastCompensationValue = value;
    }
    return result;
}

// Turns the baseline and the table entries into an offset DAC value that follows the EM DAC.
// Versions up to 5 use an 8-bit format, later ones a 12-bit format with one channel per sign.
uint32_t Micro::WriteEMOffsetCompensation(TAcqData& settings) {
    const int32_t dac = std::max(ComputeEMGainDACValue(settings), 0);
    const int32_t version = settings.miEPROMVersion;
    uint8_t device = 0;
    GetCompensationDACAddress(device);
    // This precedes the table checks, so versions up to 2 get their range too. The value is split
    // into nibbles and the last four bits are set: 171 (0xAB) gives the bytes 42 and 191.
    if (version <= kTwelveBitOffsetVersion) {
        const int32_t range = settings.mOffsetRangeAdjust;
        const std::array<uint8_t, 3> bytes{2, static_cast<uint8_t>(32 + ((range >> 4) & 15)),
                                           static_cast<uint8_t>((range * 16 + 15) & 255)};
        I2CBlockWrite(device, bytes);
    }
    if (version <= kFirstTableVersion || !settings.mbApplyChannelRegisters) {
        return kSuccess;
    }
    const auto position = GainPosition::Locate(*this, settings, GainPosition::RowRule::EMGain);
    if (!position) {
        return kSuccess;
    }
    const TChannelRecord& record = settings.mADChannel[position->channel];
    const int32_t row = position->row;
    const int32_t speed = position->speed;
    // The amplifier index decides here, not GetAmplifierType. It selects entries `a` and `d`; `b`
    // and `c` come from the same tables for both amplifiers.
    const bool em = settings.mAmplifier == 0;
    const int32_t a = em ? record.mGainTableA[row][speed] : record.mGainTableF[row][speed];
    const float d =
        static_cast<float>(em ? record.mGainTableD[row][speed] : record.mGainTableE[row][speed]);
    const int32_t b = record.mGainTableB[row][speed];
    const int32_t c = record.mGainTableC[row][speed];
    double base = static_cast<double>(settings.mBaseline) + settings.mBaselineOffset;
    const float calibration = settings.mfBaselineTempCalibration;
    const int32_t readout = settings.readout_index;
    // Only a negative calibration temperature enables the correction. It moves the baseline by the
    // distance from that temperature times a factor, which differs for EM DAC 0: set point -60,
    // calibration -70 and factor 0.5 add 5 counts.
    if (version > kBaselineTemperatureVersion && calibration < 0.0f && readout >= 0 &&
        readout < kBaselineSpeeds) {
        const int32_t setPoint =
            miTargetTemperature == kCoolerOff ? kCoolerOffCelsius : miTargetTemperature;
        const float k = settings.mSpeedPAGState[readout][row][dac == 0 ? 1 : 0];
        base += std::trunc((static_cast<double>(setPoint) - calibration) * k);
    }
    // One unset entry cancels the write, even one the current DAC value would not use. This also
    // keeps `d`, the divisor below, from being 0.
    if (IsUnset(a) || IsUnset(b) || IsUnset(c) || d == 0.0f || d == -1.0f) {
        return kSuccess;
    }
    const bool twelveBit = version > kTwelveBitOffsetVersion;
    const float full = twelveBit ? 4095.0f : 255.0f;
    const float baseline = static_cast<float>(base);
    const float y1 = full - full * (static_cast<float>(b) - baseline) / d;
    const float y2 = full - full * (static_cast<float>(c) - baseline) / d;
    // The line runs from DAC 1 (y1) to the highest code (y2), which are 2^bits - 2 steps apart:
    // 4094 for 12 bits. Subtracting one slope from y1 makes DAC 1 give exactly y1.
    const float span = std::ldexp(1.0f, settings.mEMGainDACBits) - 2.0f;
    const float slope = span > 0.0f ? (y2 - y1) / span : 0.0f;
    const float intercept = y1 - slope;
    // DAC 0 is off the line and has its own entry `a`, just as gain 0 has `off` in the
    // interpolation.
    const float v = dac == 0 ? full - full * (static_cast<float>(a) - baseline) / d
                             : slope * static_cast<float>(dac) + intercept;
    // Rounds the magnitude half up, so -12.5 becomes 13; the sign is taken from `v` again for the
    // 12-bit format.
    const double magnitude = std::trunc(std::fabs(static_cast<double>(v)) + 0.5);
    const int32_t n = static_cast<int32_t>(std::clamp(magnitude, 0.0, static_cast<double>(full)));
    if (!twelveBit) {
        const std::array<uint8_t, 3> bytes{1, static_cast<uint8_t>(32 + ((n >> 4) & 15)),
                                           static_cast<uint8_t>((n & 15) * 16)};
        return I2CBlockWrite(device, bytes);
    }
    const bool positive = v >= 0.0f;
    // The channel of the opposite sign is cleared first, so an offset left there by an earlier
    // call does not remain beside the new one.
    I2CBlockWrite(device, GainPosition::Encode12(positive ? 2 : 1, 0));
    return I2CBlockWrite(device, GainPosition::Encode12(positive ? 1 : 2, n));
}
