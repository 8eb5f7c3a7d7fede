// The MCP gain DAC of an intensified head: a 12-bit DAC taking two-byte frames [bits 8-11,
// bits 0-7], or an 8-bit DAC taking [register, value] writes at its one gain register.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

class McpGainDac : public I2CDevice {
public:
    // `bits` 12 or 8; `gainRegister` the 8-bit DAC's register (ignored for 12 bits).
    McpGainDac(int32_t bits, uint8_t gainRegister);

    // 12 bits: each whole two-byte frame sets the value (a lone byte is ignored). 8 bits: a
    // write to the gain register sets it; other registers are acknowledged and dropped.
    I2CResult Write(std::span<const uint8_t> bytes) override;
    // The DAC has no read-back: zeros.
    void Read(std::span<uint8_t> bytes) override;

    uint16_t Value() const;
    bool IsWritten() const;

private:
    const int32_t mBits;
    const uint8_t mGainRegister;
    mutable std::mutex mMutex;
    uint16_t mValue = 0;
    bool mbWritten = false;
};

}  // namespace OrvelSim
