// The composite head-controller queries built on its single transfers, and the busy wait.
#include "head/HeadController.h"

#include "util/Clock.h"

namespace {

constexpr float kStringByteWaitMs = 10.0f;

}  // namespace

void IHeadController::BusyWait(float milliseconds) {
    if (!(milliseconds > 0.0f)) {
        return;
    }
    const auto span = static_cast<uint64_t>(static_cast<double>(milliseconds) * 1000.0);
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    while (OrvelUtility::SdkClock::Microseconds() - start < span) {
    }
}

uint32_t IHeadController::ReadFrontEndRegisters(uint8_t& register0, uint8_t& register255) {
    register255 = 0;
    if (I2CRead(kFrontEndDevice, 0, register0) != kSuccess) {
        return kI2CFailure;
    }
    if (I2CRead(kFrontEndDevice, 255, register255) != kSuccess) {
        return kI2CFailure;
    }
    return kSuccess;
}

// A byte is stored only once read: a failed read keeps what the text held up to there.
int32_t IHeadController::I2CReadString(std::span<char> text, uint8_t device, uint8_t start) {
    if (text.size() < 2) {
        return 1;
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        BusyWait(kStringByteWaitMs);
        uint8_t value = 0;
        if (I2CRead(device, static_cast<uint8_t>(start + i), value) != kSuccess) {
            return 1;
        }
        text[i] = static_cast<char>(value);
        text[i + 1] = '\0';
        if (value == 0) {
            break;
        }
    }
    return 0;
}
