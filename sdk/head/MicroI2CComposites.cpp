// Transfers built on the head's single I2C reads and writes: texts spread over consecutive
// registers, the verified 16-bit word and the status of Tirel and Pemrin heads.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "head/Micro.h"

namespace {

constexpr uint8_t kVerifiedWordRegister = 199;
constexpr uint8_t kStatusRegister = 200;
constexpr uint8_t kAcquiringBit = 0x01;
constexpr int32_t kStateAcquiring = 3;
constexpr int32_t kStateIdle = 4;
constexpr uint32_t kStatusReadFailed = 20001;

}  // namespace

// The bytes go out through the head controller's string writer, from a copy that holds the
// text's characters up to its terminator and zeros after it: the text is never read past its end.
bool Micro::WriteI2CText(const char* text, int32_t length, uint8_t address, uint8_t firstRegister) {
    if (length <= 0) {
        return false;
    }
    std::vector<char> bytes(static_cast<std::size_t>(length), '\0');
    if (text != nullptr) {
        std::copy_n(text, strnlen(text, bytes.size()), bytes.begin());
    }
    return I2CWriteString(bytes, address, firstRegister) != 0;
}

bool Micro::ReadI2CText(char* buffer, std::size_t bufferSize, int32_t maxLength, uint8_t address,
                        uint8_t firstRegister) {
    if (buffer == nullptr || bufferSize == 0 || maxLength < 0) {
        return true;
    }
    if (maxLength == 0) {
        return false;
    }
    // Room for at most maxLength characters and the terminator, within the buffer given.
    const std::size_t room = std::min(static_cast<std::size_t>(maxLength) + 1, bufferSize);
    return I2CReadString(std::span(buffer, room), address, firstRegister) != 0;
}

// The word counts as written only once it has been read back whole and equal.
uint32_t Micro::WriteHeadWordVerified(int32_t value) {
    if (mLastVerifiedWord == value) {
        return kSuccess;
    }
    const auto low = static_cast<uint8_t>(value & 0xFF);
    const auto high = static_cast<uint8_t>((value >> 8) & 0xFF);
    std::array<uint8_t, 3> bytes{kVerifiedWordRegister, low, high};
    const OrvelUtility::TAutoOrvelCriticalSection transaction(I2CTransactionLock());
    const uint32_t written = I2CBlockWrite(kControlDevice, bytes);
    if (written != kSuccess) {
        return written;
    }
    std::array<uint8_t, 2> readBack{};
    if (I2CReadRegisters(kControlDevice, kVerifiedWordRegister, readBack) != kSuccess ||
        readBack[0] != low || readBack[1] != high) {
        return kI2CFailure;
    }
    mLastVerifiedWord = value;
    return kSuccess;
}

uint32_t Micro::ReadTirelPemrinStatus(uint8_t& status) {
    status = 0;
    uint8_t byte = 0;
    const uint32_t result = I2CRead(kControlDevice, kStatusRegister, byte);
    if (result == kSuccess) {
        status = byte;
    }
    return result;
}

uint32_t Micro::CheckTirelPemrinStatus(int32_t& status) {
    if (!IsTirelOrPemrin()) {
        status = 0;
        return kSuccess;
    }
    uint8_t byte = 0;
    if (ReadTirelPemrinStatus(byte) != kSuccess) {
        return kStatusReadFailed;
    }
    status = (byte & kAcquiringBit) != 0 ? kStateAcquiring : kStateIdle;
    return kSuccess;
}
