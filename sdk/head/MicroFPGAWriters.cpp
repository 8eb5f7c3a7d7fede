// The readout settings that go into single registers of the head FPGA (device 112): amplifier
// kind, top-out level, converter multiplexer and image size. Values that repeat at every
// preparation are kept and not sent again; nothing is kept before its first successful write.
#include <array>

#include "head/Micro.h"
#include "util/Log.h"

namespace {

constexpr uint8_t kAmplifierTypeRegister = 46;
constexpr uint8_t kTopoutRegister = 150;
constexpr uint8_t kADCMuxRegister = 120;
constexpr uint8_t kImageSizeRegister = 242;
constexpr uint32_t kHighestADCMuxSelect = 2;
constexpr int32_t kLargestImageSide = 65535;
constexpr uint32_t kBadParameter = 20066;

uint8_t LowByte(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

uint8_t HighByte(int32_t value) {
    return static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The writer's result at debug severity under the writer's own name.
void LogWriterResult(const char* function, uint32_t line, const char* text, uint32_t result) {
    if (OrvelLog::Record record{OrvelLog::Severity::debug, function, line}) {
        record.Printf("%s[ %d ]", text, static_cast<int>(result));
    }
}

}  // namespace

// The whole amplifierType is compared and remembered, while the register receives only its low
// byte. A failed write leaves the remembered value alone, so the same request is sent again next
// time.
uint32_t Micro::writeAmplifierTypeToFPGA(int32_t amplifierType) {
    uint32_t result = kSuccess;
    if (mLastAmplifierType != amplifierType) {
        const std::array<uint8_t, 2> bytes{kAmplifierTypeRegister, LowByte(amplifierType)};
        result = I2CBlockWrite(kControlDevice, bytes);
        if (result == kSuccess) {
            mLastAmplifierType = amplifierType;
        }
    }
    LogWriterResult("writeAmplifierTypeToFPGA", __LINE__,
                    "Output Amplifier Selection I2C Write ReturnCode", result);
    return result;
}

// Nothing is remembered for this register, so each call writes it. The low byte goes first: level
// 0x1234 is sent as 150, 0x34, 0x12.
uint32_t Micro::WriteTopoutValueToFPGA(uint16_t level) {
    const std::array<uint8_t, 3> bytes{kTopoutRegister, LowByte(level), HighByte(level)};
    return I2CBlockWrite(kControlDevice, bytes);
}

uint32_t Micro::WriteADCMuxSelectToFPGA() {
    uint32_t result = kSuccess;
    // The range is checked before the cast to a signed value, so a large unsigned select is
    // refused and cannot turn into a negative number that might match the remembered one.
    if (mADCMuxSelect > kHighestADCMuxSelect) {
        result = kBadParameter;
    } else if (static_cast<int32_t>(mADCMuxSelect) != mLastADCMuxSelect) {
        const std::array<uint8_t, 2> bytes{kADCMuxRegister, static_cast<uint8_t>(mADCMuxSelect)};
        result = I2CBlockWrite(kControlDevice, bytes);
        if (result == kSuccess) {
            mLastADCMuxSelect = static_cast<int32_t>(mADCMuxSelect);
        }
    }
    LogWriterResult("WriteADCMuxSelectToFPGA", __LINE__, "ADC Mux Select I2C Write ReturnCode",
                    result);
    return result;
}

// A side the register cannot hold is refused rather than sent cut to 16 bits.
uint32_t Micro::writeImageSizeToFPGA(int32_t width, int32_t height) {
    uint32_t result = kSuccess;
    if (width < 0 || height < 0 || width > kLargestImageSide || height > kLargestImageSide) {
        result = kBadParameter;
    } else if (!mLastImageSize || mLastImageSize->first != width ||
               mLastImageSize->second != height) {
        const std::array<uint8_t, 4> expected{LowByte(width), HighByte(width), LowByte(height),
                                              HighByte(height)};
        const std::array<uint8_t, 5> bytes{kImageSizeRegister, expected[0], expected[1],
                                           expected[2], expected[3]};
        // The lock spans the write and the read. The burst read names no register, so no other
        // transfer may come between the two.
        const OrvelUtility::TAutoOrvelCriticalSection transaction(I2CTransactionLock());
        result = I2CBlockWrite(kControlDevice, bytes);
        if (result == kSuccess) {
            std::array<uint8_t, 4> readBack{};
            result = I2CBurstRead(kControlDevice, readBack);
            // A transfer that succeeded but reads back different bytes counts as an I2C failure.
            // The size is then not remembered, and asking for it again repeats the write.
            if (result == kSuccess && readBack != expected) {
                result = kI2CFailure;
            }
        }
        if (result == kSuccess) {
            mLastImageSize = std::pair{width, height};
        }
    }
    LogWriterResult("writeImageSizeToFPGA", __LINE__, "Image Size I2C Write ReturnCode", result);
    return result;
}
