// The head controller's side of the VEZ Arar (DDG-Lite) delay-generator board on the front-end
// I2C device 112: the presence test, the six register setters of one family and the apply
// sequence that writes the whole register set from the settings' register record.
#include <array>
#include <cstdint>

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/DDGLiteSettings.h"
#include "util/Log.h"

// One kind of VEZ Arar register: its logged setter name, its place among a channel's five
// registers (none for the global control byte), and the names its records give the value.
struct TDDGLiteRegister {
    const char* name;
    int offset;             // from the channel's first register; -1: the global register
    bool count;             // a 32-bit count rather than a control byte
    const char* parameter;  // the value's name in the parameter record of a count
    const char* label;      // the value record's name of a count
};

namespace {

constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kBadChannel = 20066;
constexpr uint32_t kNotSupported = 20991;
constexpr uint32_t kWriteFailed = 20089;
constexpr uint8_t kBoardDevice = 112;
constexpr uint8_t kGlobalRegister = 169;
constexpr uint8_t kFirstChannelRegister = 170;
constexpr int kRegistersPerChannel = 5;

constexpr TDDGLiteRegister kGlobalControl{"SetDDGLiteGlobalControlByte", -1, false, "", ""};
constexpr TDDGLiteRegister kControl{"SetDDGLiteControlByte", 0, false, "", ""};
constexpr TDDGLiteRegister kInitialDelay{"SetDDGLiteInitialDelayDAC", 1, true, "delay",
                                         "Initial Delay"};
constexpr TDDGLiteRegister kPulseWidth{"SetDDGLitePulseWidthDAC", 2, true, "width", "Pulse Width"};
constexpr TDDGLiteRegister kInterPulseDelay{"SetDDGLiteInterPulseDelayDAC", 3, true, "delay",
                                            "Inter Pulse Delay"};
constexpr TDDGLiteRegister kPulsesPerExposure{"SetDDGLitePulsesPerExposure", 4, true, "pulses",
                                              "PulsesPerExp"};

// The parameter record of a count setter ("%lu" takes an unsigned long).
uint32_t LogCountParameters(const TDDGLiteRegister& kind, uint32_t channel, uint32_t value) {
    if (OrvelLog::Record record{OrvelLog::Severity::debug, kind.name, __LINE__}) {
        record.Printf("Params: channel[ %u ]  %s[ %lu ]", channel, kind.parameter,
                      static_cast<unsigned long>(value));
    }
    return 0;
}

}  // namespace

bool Micro::IsDDGLitePresent() const {
    return IsDEVIDIZ() && BoardRevisionLetterFrom(0, 'D');
}

bool Micro::HasDDGLite() const {
    return IsDDGLitePresent();
}

uint32_t Micro::SetDDGLiteGlobalControlByte(uint8_t value) {
    if (OrvelLog::Record record{OrvelLog::Severity::debug, kGlobalControl.name, __LINE__}) {
        record.Printf("Params: byte[ %u ]", static_cast<unsigned>(value));
    }
    return WriteDDGLiteRegister(kGlobalControl, 0, value);
}

uint32_t Micro::SetDDGLiteControlByte(int32_t channel, uint8_t value) {
    if (OrvelLog::Record record{OrvelLog::Severity::debug, kControl.name, __LINE__}) {
        record.Printf("Params: channel[ %d ]  byte[ %u ]", channel, static_cast<unsigned>(value));
    }
    return WriteDDGLiteRegister(kControl, channel, value);
}

uint32_t Micro::SetDDGLiteInitialDelayDAC(uint32_t channel, uint32_t value) {
    LogCountParameters(kInitialDelay, channel, value);
    return WriteDDGLiteRegister(kInitialDelay, channel, value);
}

uint32_t Micro::SetDDGLitePulseWidthDAC(uint32_t channel, uint32_t value) {
    LogCountParameters(kPulseWidth, channel, value);
    return WriteDDGLiteRegister(kPulseWidth, channel, value);
}

uint32_t Micro::SetDDGLiteInterPulseDelayDAC(uint32_t channel, uint32_t value) {
    LogCountParameters(kInterPulseDelay, channel, value);
    return WriteDDGLiteRegister(kInterPulseDelay, channel, value);
}

uint32_t Micro::SetDDGLitePulsesPerExposure(uint32_t channel, uint32_t value) {
    LogCountParameters(kPulsesPerExposure, channel, value);
    return WriteDDGLiteRegister(kPulsesPerExposure, channel, value);
}

uint32_t Micro::WriteDDGLiteRegister(const TDDGLiteRegister& kind, int64_t channel,
                                     uint32_t value) {
    uint32_t result = kSuccess;
    // Presence before the channel: a head without the board answers 20991 whatever the channel.
    if (!IsDDGLitePresent()) {
        result = kNotSupported;
    } else if (kind.offset >= 0 && (channel < 0 || channel > 2)) {
        result = kBadChannel;
    } else {
        if (OrvelLog::Record record{OrvelLog::Severity::debug, kind.name, __LINE__}) {
            if (kind.count) {
                record.Printf("Setting %s[ %lu ]", kind.label, static_cast<unsigned long>(value));
            } else {
                record.Printf("Setting Control byte[ %02X ]", static_cast<unsigned>(value));
            }
        }
        std::array<uint8_t, 5> block{};
        block[0] = kind.offset < 0
                       ? kGlobalRegister
                       : static_cast<uint8_t>(kFirstChannelRegister +
                                              kRegistersPerChannel * channel + kind.offset);
        std::size_t length = 2;
        if (kind.count) {
            PackUInt32(value, std::span<uint8_t, 4>(block.data() + 1, 4));
            length = 5;
        } else {
            block[1] = static_cast<uint8_t>(value);
        }
        const uint32_t written = I2CBlockWrite(kBoardDevice, std::span(block.data(), length));
        if (written != kSuccess) {
            if (OrvelLog::Record record{OrvelLog::Severity::debug, kind.name, __LINE__}) {
                record.Printf("I2C Fail[ %lu ]", static_cast<unsigned long>(written));
            }
            result = kWriteFailed;
        }
    }
    if (OrvelLog::Record record{OrvelLog::Severity::debug, kind.name, __LINE__}) {
        record.Printf("Result: ui ret[ %u ]", result);
    }
    return result;
}

int32_t Micro::PackUInt32(uint32_t value, std::span<uint8_t, 4> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return 0;
}

int32_t Micro::ApplyDDGLiteSettings(const TAcqData& settings) {
    if (!IsDDGLitePresent()) {
        return 0;
    }
    const TDDGLiteSettings& record = settings.mDDGLiteSettings;
    SetDDGLiteGlobalControlByte(0);
    for (int channel = 0; channel < TDDGLiteSettings::kChannels; ++channel) {
        SetDDGLiteControlByte(channel, 0);
    }
    for (int channel = 0; channel < TDDGLiteSettings::kChannels; ++channel) {
        const auto index = static_cast<uint32_t>(channel);
        SetDDGLiteInitialDelayDAC(index, record.GetInitialDelayTicks(channel));
        SetDDGLitePulseWidthDAC(index, record.GetPulseWidthTicks(channel));
        SetDDGLiteInterPulseDelayDAC(index, record.GetInterPulseDelayTicks(channel));
        SetDDGLitePulsesPerExposure(index, record.GetPulsesPerExposure(channel));
        SetDDGLiteControlByte(channel, record.GetControlByte(channel));
    }
    SetDDGLiteGlobalControlByte(record.GetGlobalControlByte());
    return 0;
}
