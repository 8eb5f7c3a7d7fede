// The gate timing and gate mode of heads whose front end carries its own delay generator: the
// device steps them from image to image of a kinetic series.
#include "head/Micro.h"

#include "util/Clock.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr uint8_t kModeRegister = 1;
constexpr uint8_t kFirstValueRegister = 2;
constexpr uint8_t kLoadRegister = 7;
constexpr uint8_t kGaterModeIOC = 101;
constexpr double kKeepStart = -9999.0;
constexpr double kLongestGatePs = 25000000000000.0;
constexpr double kTickPs = 25.0;
constexpr double kStartTicksPerUnit = 40.0;
constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kNotAvailable = 20991;
constexpr uint32_t kBadTime = 20066;

}  // namespace

uint32_t Micro::SetFrontEndGateMode(uint8_t iocEnabled, uint8_t triggerMode) {
    if (IsUSBQuell()) {
        return kSuccess;
    }
    bool useRegister13;
    if (miFrontEndModeByte == kGaterModeIOC) {
        useRegister13 = iocEnabled == 0;
    } else {
        useRegister13 =
            (iocEnabled != 0 && triggerMode == 1) || (iocEnabled == 0 && triggerMode == 0);
    }
    return I2CWrite(miFrontEndAddress, useRegister13 ? 13 : 12, 0);
}

uint32_t Micro::WriteFrontEndTimings(double firstValue, double delay, double width,
                                     uint8_t timeCalibration) {
    if (miGaterOption == 0 || IsUSBQuell()) {
        return kSuccess;
    }
    // The intensifier's gate-time calibration lives with the camera information items, which
    // this head controller does not reach yet: refuse rather than send an uncalibrated width.
    if (timeCalibration != 0) {
        return kNotAvailable;
    }
    // Times outside the 40-bit tick range cannot be converted to counts.
    const bool keepStart = firstValue == kKeepStart;
    if (!std::isfinite(delay) || !std::isfinite(width) || delay < 0.0 || width < 0.0 ||
        width > kLongestGatePs ||
        (!keepStart && (!std::isfinite(firstValue) || firstValue < 0.0 ||
                        firstValue * kStartTicksPerUnit > kLongestGatePs / kTickPs))) {
        return kBadTime;
    }
    if (delay + width > kLongestGatePs) {
        delay = kLongestGatePs - width;
    }
    const auto start = static_cast<int64_t>(delay / kTickPs);
    const auto end = static_cast<int64_t>((delay + width) / kTickPs);

    const auto writeFiveBytes = [this](uint8_t selector, int64_t value) {
        I2CWrite(miFrontEndAddress, kModeRegister, selector);
        for (uint8_t i = 0; i < 5; ++i) {
            I2CWrite(miFrontEndAddress, static_cast<uint8_t>(kFirstValueRegister + i),
                     static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
        }
        I2CWrite(miFrontEndAddress, kLoadRegister, 0);
    };

    I2CWrite(miFrontEndAddress, kModeRegister, 18);
    const uint32_t result = I2CWrite(miFrontEndAddress, kModeRegister, 18);
    if (result != kSuccess) {
        return result;
    }
    if (!keepStart) {
        const auto startValue = static_cast<int64_t>(firstValue * kStartTicksPerUnit);
        for (uint8_t i = 0; i < 5; ++i) {
            I2CWrite(miFrontEndAddress, static_cast<uint8_t>(kFirstValueRegister + i),
                     static_cast<uint8_t>(static_cast<uint64_t>(startValue) >> (8 * i)));
        }
        I2CWrite(miFrontEndAddress, kLoadRegister, 0);
    }
    writeFiveBytes(16, start);
    writeFiveBytes(17, end);
    I2CWrite(miFrontEndAddress, kModeRegister, 4);
    I2CWrite(miFrontEndAddress, kLoadRegister, 0);
    return kSuccess;
}

bool Micro::HasRecentFrontEndBoard() const {
    constexpr int32_t kProductOne = 1;
    return (IsUSBPlatformProduct() && GetFrontEndBoardId() > 2) ||
           (ProductId() == kProductOne && GetFrontEndBoardId() > 4);
}
