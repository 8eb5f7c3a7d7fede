// Temperature and cooling of the camera's sensor on the three kinds of head: mailbox heads
// (commands 16, 17 and 33), heads with a temperature device, and register heads with their
// per-family conversions between raw register values and degrees Celsius.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "device/Device.h"
#include "head/CoolingRamp.h"
#include "head/FloatMath.h"
#include "head/Micro.h"
#include "head/TemperatureDevice.h"
#include "util/OrvelException.h"

namespace {

// The four status codes travel as return values beside kSuccess, so a caller of GetTemperature
// learns the state of the cooling from the result and the degrees from the reference.
constexpr uint32_t kCoolerOffStatus = 20034;
constexpr uint32_t kNotReached = 20037;
constexpr uint32_t kStabilised = 20036;
constexpr uint32_t kOutOfRange = 20038;
// Doubles as a target: IsTargetInRange lets it through whatever the range, and miTargetTemperature
// holds it while the cooler is off.
constexpr int32_t kCoolerOff = -999;
constexpr float kNoReading = -999.0f;
constexpr uint32_t kCommandSetPoint = 16;
constexpr uint32_t kCommandReadTemperature = 17;
constexpr uint32_t kCommandRateControl = 33;
// Lies outside the 0 to 255 codes of the mailbox scale, so a switch-off cannot be mistaken for a
// temperature.
constexpr uint32_t kMailboxOffParameter = 999;
constexpr uint32_t kLargestRawReading = 255;
constexpr uint8_t kCoolerRegister = 176;
constexpr int32_t kDeviceCoolingThreshold = -20;
constexpr int32_t kDeviceDone = 0;
constexpr float kDefaultRateStep = 10.0f;
constexpr int32_t kThermistorStructureVersion = 24;
constexpr int32_t kTemperatureKind = 0;

// The mailbox scale's code of `temperature`: 0 at the maximum, 255 at the minimum; 0 for an
// empty range.
uint32_t MailboxScaleCode(int32_t maximum, int32_t minimum, int32_t temperature) {
    if (maximum == minimum) {
        return 0;
    }
    // Widened to 64 bits so that neither the difference nor the product with 255 overflows. The
    // division drops the fraction: with a range of 20 to -120, a target of -50 gives 70 * 255 /
    // 140 = 127.5, sent as 127.
    const int64_t code = (static_cast<int64_t>(maximum) - temperature) * 255 /
                         (static_cast<int64_t>(maximum) - minimum);
    return static_cast<uint32_t>(code);
}

// The low byte of a truncated value (the head's 8-bit registers wrap).
uint8_t LowByteOf(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // Converting a double outside the int32 range is undefined, hence the clamp before the cast.
    // The mask then wraps instead of saturating: 300 becomes 44 and -1.9 becomes 255.
    const double t = std::clamp(std::trunc(value), -2147483648.0, 2147483647.0);
    return static_cast<uint8_t>(static_cast<int32_t>(t) & 0xFF);
}

bool Contains(const char* text, std::string_view part) {
    return text != nullptr && std::string_view(text).find(part) != std::string_view::npos;
}

}  // namespace

// --- Reading ---

uint32_t Micro::GetTemperature(float& temperature) {
    // Stays in place on each path that ends without a reading, since ReadSensorTemperature writes
    // its argument only on success.
    temperature = kNoReading;
    if (!mbEMCCDHead) {
        return ReadMailboxTemperature(temperature);
    }
    bool tripped = false;
    // A trip register that cannot be read ends the call before the sensor is asked; heads without
    // the flag pass with kSuccess.
    if (ReadCoolerTripFlag(tripped) != kSuccess) {
        return kCoolerOffStatus;
    }
    if (tripped) {
        // Switched off without the rate control's own reading: that reading would meet the
        // trip again.
        ApplyTemperatureTarget(kCoolerOff, false);
        return kCoolerOffStatus;
    }
    if (!ReadSensorTemperature(temperature)) {
        return kCoolerOffStatus;
    }
    // The status is the stored member and is not worked out from this reading, unlike on mailbox
    // heads.
    return static_cast<uint32_t>(miTemperatureStatus);
}

uint32_t Micro::ReadMailboxTemperature(float& temperature) {
    TMailboxRecord command{kCommandReadTemperature, 0, 0, 0};
    TMailboxRecord reply;
    // The scale has one byte, so a larger reply is treated like a failed command.
    if (ExecuteMailboxCommand(command, reply) != kSuccess || reply.p1 > kLargestRawReading) {
        temperature = kNoReading;
        return kCoolerOffStatus;
    }
    const auto maximum = static_cast<float>(miMaxTemperature);
    const auto range = static_cast<float>(miMaxTemperature - miMinTemperature);
    // Inverse of MailboxScaleCode: with a range of 20 to -120, code 127 gives 20 - 140 * 127 /
    // 255, about -49.7.
    temperature = maximum + range * (static_cast<float>(reply.p1) / -255.0f);
    // Truncation widens the window to differences strictly between -3 and 4 degrees: with a target
    // of -50, -46.5 counts as stabilised and -53 does not.
    const double difference = std::trunc(static_cast<double>(temperature) - miTargetTemperature);
    return difference >= -2.0 && difference <= 3.0 ? kStabilised : kNotReached;
}

// The temperature device takes precedence over the raw registers. On failure the argument keeps
// its old value, which GetTemperature relies on.
bool Micro::ReadSensorTemperature(float& temperature) {
    if (mp_temperatureDevice) {
        double value = 0.0;
        if (mp_temperatureDevice->GetTemperature(&value) != kDeviceDone) {
            return false;
        }
        temperature = RoundTemperature(value);
        return true;
    }
    uint32_t raw = 0;
    if (!ReadRawChannel(kTemperatureKind, raw)) {
        return false;
    }
    temperature = ConvertRawTemperature(raw);
    return true;
}

// Widths other than 12 and 16 bits take the 8-bit transfer. The raw value is assigned even when
// the transfer fails, so check the result before using it.
bool Micro::ReadRawChannel(int32_t kind, uint32_t& raw) {
    const int32_t bits = GetTemperatureADCBits();
    uint32_t result = kNoTemperaturePath;
    if (bits == 12 || bits == 16) {
        uint16_t value = 0;
        result = bits == 12 ? TransferTemperature12Bit(kind, false, &value)
                            : TransferTemperature16Bit(kind, false, &value);
        raw = value;
    } else {
        uint8_t value = 0;
        result = TransferTemperature8Bit(kind, false, &value);
        raw = value;
    }
    return result == kSuccess;
}

uint32_t Micro::ReadCoolerTripFlag(bool& tripped) {
    tripped = false;
    if (!HasCoolerTripFlag()) {
        return kSuccess;
    }
    uint8_t value = 0;
    const uint32_t result = I2CRead(kControlDevice, kCoolerRegister, value);
    // Bit 7 is the trip flag. It counts only after a successful read; a failed one reports "not
    // tripped" together with the error.
    tripped = result == kSuccess && (value & 0x80) != 0;
    return result;
}

bool Micro::HasCoolerTripFlag() const {
    const int32_t product = ProductId();
    return product == 13 || product == 21 || product == 22;
}

uint32_t Micro::ReadCoolerOffFlag(bool& off) {
    off = false;
    if (!HasI2CCoolerState()) {
        return kSuccess;
    }
    uint8_t value = 0;
    const uint32_t result = I2CRead(kControlDevice, kCoolerRegister, value);
    // The same register as the trip flag, with bit 0 clear meaning off. A failed read leaves the
    // flag at "not off", so IsCoolerOn then delivers 1 along with the error.
    off = result == kSuccess && (value & 0x01) == 0;
    return result;
}

// --- Setting the target ---

uint32_t Micro::SetTemperature(int32_t target) {
    // The rate-control choice is the one last stored by WriteTemperatureSetPoint.
    return ApplyTemperatureTarget(target, mbTemperatureRateControl);
}

bool Micro::IsTargetInRange(int32_t target) const {
    return target == kCoolerOff || (target <= miMaxTemperature && target >= miMinTemperature);
}

uint32_t Micro::ApplyTemperatureTarget(int32_t target, bool rateControl) {
    // A refused target changes neither the applied target nor the cooler.
    if (!IsTargetInRange(target)) {
        return kOutOfRange;
    }
    // Mailbox heads take the target in one command and ignore rateControl here. The target is
    // stored before the command runs, so it stays changed even if the command fails.
    if (!mbEMCCDHead) {
        miTargetTemperature = target;
        const uint32_t parameter =
            target == kCoolerOff ? kMailboxOffParameter
                                 : MailboxScaleCode(miMaxTemperature, miMinTemperature, target);
        TMailboxRecord command{kCommandSetPoint, parameter, 0, 0};
        TMailboxRecord reply;
        return ExecuteMailboxCommand(command, reply);
    }

    TCoolingRampStep step{target, target == kCoolerOff};
    float current = 0.0f;
    // Without a reading the rate control steps aside: the target (or the switch-off) as asked.
    if (rateControl && ReadSensorTemperature(current)) {
        step =
            NextCoolingRampStep(target, current, mTemperatureRateStep, mTemperatureRateThreshold);
    }
    // Under rate control this is the target of the current step, which may differ from the one
    // asked for. It must be set before WriteRegisterSetPoint, which takes its value from this
    // member and not from an argument.
    miTargetTemperature = step.switchOff ? kCoolerOff : step.target;
    if (!IsVexaUltra()) {
        SetCoolerOn(!step.switchOff);
    }
    // The device is given the top of the range as its off position. IsCoolerOn relies on this: a
    // set point counts as on only when it is below the maximum.
    if (mp_temperatureDevice) {
        const double deviceTarget =
            miTargetTemperature == kCoolerOff ? miMaxTemperature : miTargetTemperature;
        return mp_temperatureDevice->SetTemperature(deviceTarget) == kDeviceDone
                   ? kSuccess
                   : kNoTemperaturePath;
    }
    return WriteRegisterSetPoint();
}

uint32_t Micro::WriteRegisterSetPoint() {
    const int32_t bits = GetTemperatureADCBits();
    const bool off = miTargetTemperature == kCoolerOff;
    // The offset is taken off before conversion, and ConvertRawTemperature adds it back in most of
    // its formulas. The value has no meaning while the cooler is off, so the branches below test
    // for that first.
    const double d = static_cast<double>(miTargetTemperature) - miTemperatureOffset;
    uint32_t result = kNoTemperaturePath;
    if (bits == 12 || bits == 16) {
        // Off is the full-scale code, 4095 at 12 bits and 65535 at 16, except on a Vexa Ultra,
        // where it is 0.
        uint16_t raw = static_cast<uint16_t>((1u << bits) - 1u);
        if (off && IsVexaUltra()) {
            raw = 0;
        } else if (!off) {
            raw = static_cast<uint16_t>(TemperatureToRaw(static_cast<float>(d)));
        }
        result = bits == 12 ? TransferTemperature12Bit(kTemperatureKind, true, &raw)
                            : TransferTemperature16Bit(kTemperatureKind, true, &raw);
    } else {
        uint8_t byte = off ? 0 : RegisterSetPointByte(d);
        result = TransferTemperature8Bit(kTemperatureKind, true, &byte);
        // The device is told the target in degrees as well, but the result returned is that of the
        // register transfer.
        if (mp_device) {
            mp_device->SetTemperatureSetPoint(miTargetTemperature, kDeviceCoolingThreshold);
        }
    }
    return result;
}

// The first matching family wins, so the order of the tests matters. Each formula has its
// counterpart in ConvertRawTemperature; change the two together, or set points and readings drift
// apart.
uint8_t Micro::RegisterSetPointByte(double d) const {
    if (IsUSBQuell()) {
        // At d = -60 this is 1.53 * 87 = 133.11, so 133, which converts back to about -59.9.
        return LowByteOf(1.53 * (27.0 - d));
    }
    // An unregulated head gets one fixed code whatever the target.
    if (!IsTemperatureRegulated()) {
        constexpr uint8_t kUnregulatedCode = 239;
        return kUnregulatedCode;
    }
    if (IsYsolt() && mHeadStructureVersion >= kThermistorStructureVersion) {
        return ThermistorCodeFromTemperature(static_cast<float>(d));
    }
    if (IsOvida()) {
        return LowByteOf(46.0 + d * -1.357);
    }
    if (IsTirel285()) {
        return LowByteOf((26.54 - d) / 0.649 + 3.5);
    }
    // Works from the target itself, without the offset, as the reading side does: -20 gives 222,
    // which reads back as about -20.
    if (IsTirelOrPemrin()) {
        return LowByteOf(153.56 + miTargetTemperature * -3.4222);
    }
    if (mp_devicePCI == nullptr) {
        return LowByteOf((26.54 - d) / 0.649 + 3.5);
    }
    // The added step is 4, except on "8285" models from -70 down, where it grows with the cold: 5
    // at -70 and 11 at -100. With no offset, -100 gives a base of 195 and a register value of 206.
    int32_t k = 4;
    if (Contains(GetHeadModelText(), "8285") && miTargetTemperature <= -70) {
        k = static_cast<int32_t>(std::trunc((miTargetTemperature + 60) * -0.2 + 3.1));
    }
    const uint8_t base = LowByteOf((26.54 - d) / 0.649 + 0.5);
    return static_cast<uint8_t>(base + k);
}

// The limits are stored unchecked and the current target is not tested against them. If the
// maximum is below the minimum, IsTargetInRange accepts only the switch-off.
uint32_t Micro::SetTemperatureRange(int32_t maximum, int32_t minimum) {
    miMaxTemperature = maximum;
    miMinTemperature = minimum;
    return kSuccess;
}

uint32_t Micro::WriteTemperatureSetPoint(float ratePerInterval, int32_t shutdownTemperature,
                                         bool enable) {
    // Sets up rate control, not a target: the values are kept for the ramp steps in
    // ApplyTemperatureTarget and also sent to the head. The command goes out even when enable is
    // false.
    mbTemperatureRateControl = enable;
    // NaN fails both tests, so it becomes the default step too.
    const float step =
        ratePerInterval >= 1.0f && ratePerInterval <= 100.0f ? ratePerInterval : kDefaultRateStep;
    mTemperatureRateStep = step;
    mTemperatureRateThreshold = shutdownTemperature;
    // Only the command gets 0 in place of an out-of-range threshold; the member above keeps the
    // value as given.
    const int32_t threshold =
        shutdownTemperature > miMaxTemperature || shutdownTemperature < miMinTemperature
            ? 0
            : shutdownTemperature;
    // The period is inversely proportional to the step: 2,000,000 for a step of 10, 20,000,000 for
    // 1 and 200,000 for 100. The limits on the step keep it within 32 bits.
    const auto period = static_cast<uint32_t>(2000000.0 * (10.0 / static_cast<double>(step)));
    TMailboxRecord command{kCommandRateControl, period,
                           MailboxScaleCode(miMaxTemperature, miMinTemperature, threshold), 0};
    TMailboxRecord reply;
    return ExecuteMailboxCommand(command, reply);
}

// --- Status and cooler state ---

uint32_t Micro::GetTemperatureStatus(float& sensor, float& target, float& ambient,
                                     float& coolerVoltage) {
    // Values that a head does not supply stay 0; only the 8-bit branch fills in the ambient
    // temperature and the cooler voltage.
    sensor = target = ambient = coolerVoltage = 0.0f;
    if (mp_temperatureDevice) {
        const uint32_t result = GetTemperature(sensor);
        double setPoint = 0.0;
        if (mp_temperatureDevice->GetSetPoint(&setPoint) == kDeviceDone) {
            target = RoundTemperature(setPoint);
        }
        return result;
    }
    const int32_t bits = GetTemperatureADCBits();
    // Channels 0 to 3 are sensor, target, ambient and cooler voltage. This branch bypasses
    // GetTemperature, so it does not check the trip flag, and its result is that of channel 0
    // alone.
    if (bits == 8) {
        std::array<uint8_t, 4> channels{};
        const uint32_t result = TransferTemperature8Bit(0, false, &channels[0]);
        if (result == kSuccess) {
            for (int32_t kind = 1; kind < 4; ++kind) {
                TransferTemperature8Bit(kind, false, &channels[static_cast<std::size_t>(kind)]);
            }
        }
        sensor = ConvertRawTemperature(channels[0]);
        target = ConvertRawTemperature(channels[1]);
        // A raw value of 60 gives (0.588 - 0.395) / 0.0062, about 31.1.
        ambient = static_cast<float>((0.0098 * channels[2] + -0.395) / 0.0062);
        coolerVoltage = static_cast<float>(0.03 * channels[3]);
        return result;
    }
    uint32_t result = GetTemperature(sensor);
    if (result == kSuccess) {
        uint16_t raw = 0;
        if (bits == 12) {
            result = TransferTemperature12Bit(1, false, &raw);
        } else if (bits == 16) {
            result = TransferTemperature16Bit(1, false, &raw);
        }
        if (result == kSuccess) {
            target = ConvertRawTemperature(raw);
        }
    }
    return result;
}

uint32_t Micro::IsCoolerOn(int32_t& on) {
    // Matches ApplyTemperatureTarget, which never switches the cooler of this family.
    if (IsVexaUltra()) {
        on = 1;
        return kSuccess;
    }
    if (HasI2CCoolerState()) {
        bool off = false;
        const uint32_t result = ReadCoolerOffFlag(off);
        on = off ? 0 : 1;
        return result;
    }
    if (mp_temperatureDevice) {
        double setPoint = 0.0;
        if (mp_temperatureDevice->GetSetPoint(&setPoint) != kDeviceDone) {
            return kNoTemperaturePath;
        }
        on = miMaxTemperature > setPoint ? 1 : 0;
        return kSuccess;
    }
    uint8_t value = 0;
    const uint32_t result = TransferTemperature8Bit(1, false, &value);
    // Channel 1 is the set point, and WriteRegisterSetPoint writes 0 there for off; a value of 1
    // counts as off too.
    on = value > 1 ? 1 : 0;
    return result;
}

// --- Conversions ---

float Micro::ConvertRawTemperature(uint32_t raw) const {
    const double r = raw;
    const double o = miTemperatureOffset;
    const int32_t bits = GetTemperatureADCBits();
    if (!IsTemperatureRegulated()) {
        // Codes from 89 up are all reported as -20. Zero has no logarithm, so it gets the value
        // the curve has at 1.
        if (raw >= 89) {
            return -20.0f;
        }
        return raw == 0 ? 119.19544f
                        : static_cast<float>(119.19544 + -30.97691 * OrvelMath::Log(r));
    }
    if (IsYsolt() && mHeadStructureVersion >= kThermistorStructureVersion) {
        return static_cast<float>(o + ThermistorTemperatureFromCode(static_cast<uint8_t>(raw)));
    }
    if (IsOvida()) {
        return static_cast<float>(o + (r + -46.0) / -1.357);
    }
    if (IsTirel285()) {
        return static_cast<float>(o + 26.54 + -0.649 * r);
    }
    if (IsTirelOrPemrin()) {
        return static_cast<float>((r + -153.56) / -3.4222);
    }
    // Must come before the general Quell formula, which would otherwise take 12-bit heads too. A
    // raw value of 3700 gives 298.17 - 273.16, about 25.0.
    if (IsUSBQuell() && bits == 12) {
        return static_cast<float>(-273.16 + (r * 0.8058608) / 10.0);
    }
    if (IsUSBQuell()) {
        return static_cast<float>(o + 27.0 + r / -1.53);
    }
    if (IsVexaUltraOrKolmL()) {
        return RoundTemperature(static_cast<double>(mTemperatureReadGain) * r +
                                mTemperatureReadOffset);
    }
    return static_cast<float>(o + 26.54 + -0.649 * r);
}

// Printed and parsed without the locale, so a decimal comma never cuts the value.
float Micro::RoundTemperature(double value) const {
    if (!std::isfinite(value)) {
        return static_cast<float>(value);
    }
    char text[64];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                       static_cast<int>(miTemperaturePrecision));
    // A very large value does not fit the buffer in fixed notation; it is then returned unrounded.
    if (printed.ec != std::errc{}) {
        return static_cast<float>(value);
    }
    double parsed = value;
    std::from_chars(text, printed.ptr, parsed);
    return static_cast<float>(parsed);
}

bool Micro::IsTemperatureRegulated() const {
    // A missing model text counts as regulated, because Contains returns false for null.
    return !(IsTirel285() && Contains(GetHeadModelText(), "MONO"));
}

uint8_t Micro::ThermistorCodeFromTemperature(float temperature) {
    // The resistance is relative to its value at 298 K, where the exponent is zero. At 25 degrees
    // the ratio is 1 and the code is 0.5 + 561000 / 50200, cut to 11.
    const float resistance = ExpFloat(3950.0f * (-0.0033557047f + 1.0f / (273.0f + temperature)));
    const float code = 0.5f + (255.0f * 2200.0f * resistance) / (48000.0f + 2200.0f * resistance);
    return LowByteOf(code);
}

float Micro::ThermistorTemperatureFromCode(uint8_t code) {
    const float k = 2200.0f * ExpFloat(-13.255033f);
    const float a = static_cast<float>(code) * 120000.0f;
    const float b = k * (637.5f + static_cast<float>(code) * -2.5f);
    // Code 0 makes a zero and code 255 makes b zero, so the logarithm has no usable argument and
    // both return -273. Between them this inverts ThermistorCodeFromTemperature: 11 gives about
    // 25.4.
    if (a > 0.0f && b > 0.0f) {
        return 3950.0f / LogFloat(a / b) + -273.0f;
    }
    return -273.0f;
}
