// The head controller's temperature paths: the converter resolution, the degrees-to-raw
// conversion of set points and the register transfers of the 8-, 12- and 16-bit paths, each
// register sequence atomic under the camera's I2C lock.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "head/Micro.h"
#include "util/Clock.h"
#include "util/UntilProcessEnd.h"

namespace {

constexpr uint32_t kMissingValue = 20068;
constexpr int32_t kTemperatureKind = 0;

// 12-bit path (USB Quell heads): converter 0x50 read after a pointer write, DAC 0x60.
constexpr uint8_t kAdc12BitDevice = 0x50;
constexpr uint8_t kDac12BitDevice = 0x60;
constexpr uint8_t kAdc12BitPointer = 0x00;
// Degrees to raw: Kelvin in tenths over the converter's step, 3300/4095 as a single float.
constexpr double kKelvinOffset = 273.16;
constexpr double kTenths = 10.0;
constexpr float kAdc12BitStep = 0.8058608f;

// 16-bit path (Vexa Ultra, Kolm-L): two reads 33 ms apart, the second counting.
constexpr uint8_t kAdcVexaUltraDevice = 0x14;
constexpr uint8_t kAdcKolmLDevice = 0x18;
constexpr uint8_t kDac16BitDevice = 0x41;
constexpr uint8_t kDac16BitCommand = 0x30;
constexpr uint32_t kAdc16BitSettleMs = 33;

// 8-bit path: the temperature controller's registers, kind by kind, in the high bank from
// product 13 on.
constexpr uint8_t kController8BitDevice = 0x4C;
constexpr std::array<uint8_t, 4> kController8BitRegisters{0x40, 0x41, 0x42, 0x43};
constexpr uint8_t kHighBankOffset = 0x88;
constexpr int32_t kFirstHighBankProduct = 13;

bool IsCardCodeLetterA(char letter) {
    return letter == 'A' || letter == 'a';
}

}  // namespace

OrvelUtility::TOrvelCriticalSection& Micro::TemperatureLock(int32_t cameraIndex) {
    // Process-wide and kept until the process ends, like the mailbox locks, so no user ever meets
    // a lock that is gone.
    static OrvelUtility::TUntilProcessEnd<
        std::array<OrvelUtility::TOrvelCriticalSection, kCameraCount>>
        locks;
    return locks.Get()[static_cast<std::size_t>(std::clamp(cameraIndex, 0, kCameraCount - 1))];
}

void Micro::SetControllerCardCode(const char* code) {
    maControllerCardCode.fill('\0');
    if (code == nullptr) {
        return;
    }
    const std::size_t length = ::strnlen(code, maControllerCardCode.size() - 1);
    std::copy_n(code, length, maControllerCardCode.begin());
}

int32_t Micro::GetTemperatureADCBits() const {
    if (IsUSBQuell()) {
        const bool twelveBitCard = IsCardCodeLetterA(maControllerCardCode[0]) &&
                                   IsCardCodeLetterA(maControllerCardCode[1]);
        return twelveBitCard ? 12 : 0;
    }
    if (IsVexaUltraOrKolmL()) {
        return 16;
    }
    return mbEMCCDHead ? 8 : 0;
}

// A quotient the coefficients cannot give (a zero gain, a NaN) is code 0 rather than an
// undefined conversion.
int32_t Micro::TemperatureToRaw(float temperature) const {
    const int32_t bits = GetTemperatureADCBits();
    const double limit = bits == 0 ? 0.0 : std::ldexp(1.0, bits) - 1.0;
    double raw = 0.0;
    if (IsUSBQuell()) {
        raw = (static_cast<double>(temperature) + kKelvinOffset) * kTenths /
              static_cast<double>(kAdc12BitStep);
    } else if (IsVexaUltraOrKolmL()) {
        raw = (static_cast<double>(temperature) - static_cast<double>(mTemperatureWriteOffset)) /
              static_cast<double>(mTemperatureWriteGain);
    }
    if (std::isnan(raw)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::trunc(raw), 0.0, limit));
}

uint32_t Micro::TransferTemperature12Bit(int32_t kind, bool write, uint16_t* value) {
    if (!IsUSBQuell()) {
        return kNoTemperaturePath;
    }
    if (value == nullptr) {
        return kMissingValue;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&TemperatureLock(miCameraIndex));
    if (kind != kTemperatureKind) {
        return kNoTemperaturePath;
    }
    if (write) {
        const uint8_t bytes[] = {static_cast<uint8_t>((*value >> 8) & 0x0F),
                                 static_cast<uint8_t>(*value & 0xFF)};
        return I2CBlockWrite(kDac12BitDevice, bytes);
    }
    const uint8_t pointer[] = {kAdc12BitPointer};
    I2CBlockWrite(kAdc12BitDevice, pointer);
    std::array<uint8_t, 2> bytes{};
    const uint32_t result = I2CBurstRead(kAdc12BitDevice, bytes);
    *value = static_cast<uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]);
    return result;
}

uint32_t Micro::TransferTemperature16Bit(int32_t kind, bool write, uint16_t* value) {
    if (!IsVexaUltraOrKolmL()) {
        return kNoTemperaturePath;
    }
    if (value == nullptr) {
        return kMissingValue;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&TemperatureLock(miCameraIndex));
    if (kind != kTemperatureKind) {
        return kNoTemperaturePath;
    }
    if (write) {
        const uint8_t bytes[] = {kDac16BitCommand, static_cast<uint8_t>(*value >> 8),
                                 static_cast<uint8_t>(*value & 0xFF)};
        return I2CBlockWrite(kDac16BitDevice, bytes);
    }
    const uint8_t device = IsVexaUltra() ? kAdcVexaUltraDevice : kAdcKolmLDevice;
    std::array<uint8_t, 2> bytes{};
    uint32_t result = I2CBurstRead(device, bytes);
    if (result != kSuccess) {
        return result;
    }
    SleepMilliseconds(kAdc16BitSettleMs);
    bytes = {};
    result = I2CBurstRead(device, bytes);
    if (result == kSuccess) {
        *value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    return result;
}

uint32_t Micro::TransferTemperature8Bit(int32_t kind, bool write, uint8_t* value) {
    if (GetTemperatureADCBits() > 8) {
        return kNoTemperaturePath;
    }
    if (value == nullptr) {
        return kMissingValue;
    }
    const uint8_t bank = ProductId() >= kFirstHighBankProduct ? kHighBankOffset : 0;
    OrvelUtility::TAutoOrvelCriticalSection lock(&TemperatureLock(miCameraIndex));
    if (kind < 0 || kind >= static_cast<int32_t>(kController8BitRegisters.size())) {
        return kNoTemperaturePath;
    }
    const auto reg =
        static_cast<uint8_t>(kController8BitRegisters[static_cast<std::size_t>(kind)] + bank);
    if (write) {
        if (kind != kTemperatureKind) {
            return kNoTemperaturePath;
        }
        return I2CWrite(kController8BitDevice, reg, *value);
    }
    // The controller answers a register's first read with stale data.
    uint8_t scratch = 0;
    I2CRead(kController8BitDevice, reg, scratch);
    return I2CRead(kController8BitDevice, reg, *value);
}
