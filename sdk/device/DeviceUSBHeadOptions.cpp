// The USB camera device's small head queries and settings of one vendor request each: the head
// flag byte of USB Quell heads and the temperature-coded option value of heads with the cooler's
// I2C path.
#include "device/DeviceUSB.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "device/DeviceUSBRequests.h"

using OrvelUtility::TAutoOrvelCriticalSection;

namespace {

// The head flag byte without any alarm (phosphor clear, TEC and front end in order); what a
// failed read reports.
constexpr uint8_t kHeadFlagsWithoutAlarm = 6;
// One option byte c codes the value 26.54 - 0.649 x c.
constexpr double kOptionCodeOffset = 26.54;
constexpr double kOptionCodeSlope = -0.649;
constexpr uint32_t kOptionAnswerLength = 2;
constexpr uint32_t kSecondParameterInvalid = 20067;

// The low byte of the code truncated toward zero to 16 bits; codes beyond 16 bits are held at
// its ends.
uint8_t OptionCode(float value) {
    const double code =
        std::trunc((static_cast<double>(value) - kOptionCodeOffset) / kOptionCodeSlope);
    const double held = std::clamp(code, -32768.0, 32767.0);
    return static_cast<uint8_t>(static_cast<int16_t>(held) & 0xFF);
}

float OptionValue(uint8_t code) {
    return static_cast<float>(kOptionCodeOffset + kOptionCodeSlope * code);
}

}  // namespace

uint32_t DeviceUSB::ReadHeadFlags(uint8_t& flags) {
    if (!mHeadController.IsUSBQuell()) {
        return kSmallOperationFailed;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kHeadFlags, 0, 0);
    uint8_t answer = kHeadFlagsWithoutAlarm;
    uint32_t transferred = 0;
    if (!VendorRequest(1, &transferred, &answer)) {
        flags = kHeadFlagsWithoutAlarm;
        return kSmallOperationFailed;
    }
    flags = answer;
    return kSuccess;
}

// A value that is not a finite number has no code: nothing is sent.
uint32_t DeviceUSB::SetUSBOptionValue(bool enable, float value) {
    if (!mHeadController.HasI2CCooler()) {
        return kSuccess;
    }
    if (enable && !std::isfinite(value)) {
        return kSecondParameterInvalid;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionOut, OrvelUsb::Request::kDecodeCmd,
                   OrvelUsb::DecodeCommand::kTemperatureOption, 0);
    std::array<uint8_t, 2> data{0, 0};
    uint16_t length = 1;
    if (enable) {
        data = {1, OptionCode(value)};
        length = 2;
    }
    uint32_t transferred = 0;
    return VendorRequest(length, &transferred, data.data()) ? kSuccess : kSmallOperationFailed;
}

uint32_t DeviceUSB::GetUSBOptionValue(bool& enable, float& value) {
    if (!mHeadController.HasI2CCooler()) {
        return kSuccess;
    }
    TAutoOrvelCriticalSection guard(&mLock);
    PrepareRequest(OrvelUsb::kDirectionIn, OrvelUsb::Request::kDecodeCmd,
                   OrvelUsb::DecodeCommand::kTemperatureOption, 0);
    std::array<uint8_t, kOptionAnswerLength> answer{};
    uint32_t transferred = 0;
    if (!VendorRequest(kOptionAnswerLength, &transferred, answer.data())) {
        return kSmallOperationFailed;
    }
    enable = answer[0] != 0;
    value = OptionValue(answer[1]);
    return kSuccess;
}
