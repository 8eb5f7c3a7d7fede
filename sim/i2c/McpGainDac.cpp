// The MCP gain DAC's frame decoding.
#include "sim/i2c/McpGainDac.h"

#include <algorithm>

namespace OrvelSim {

// Keeps the last gain written in one of two formats, chosen by the bit count given at
// construction; a count other than 12 selects the register format. One mutex guards the value
// together with its written flag.
McpGainDac::McpGainDac(int32_t bits, uint8_t gainRegister)
    : mBits(bits), mGainRegister(gainRegister) {}

I2CResult McpGainDac::Write(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    if (bytes.size() < 2) {
        return I2CResult::Ack;
    }
    if (mBits == 12) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            // The last frame wins and its high nibble is dropped: 0A BC 51 23 leaves 0x123.
            mValue = static_cast<uint16_t>(((bytes[i] & 0x0F) << 8) | bytes[i + 1]);
            mbWritten = true;
        }
    } else if (bytes[0] == mGainRegister) {
        mValue = bytes[1];
        mbWritten = true;
    }
    return I2CResult::Ack;
}

void McpGainDac::Read(std::span<uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
}

uint16_t McpGainDac::Value() const {
    std::lock_guard lock(mMutex);
    return mValue;
}

bool McpGainDac::IsWritten() const {
    std::lock_guard lock(mMutex);
    return mbWritten;
}

}  // namespace OrvelSim
