// A multi-channel 12-bit DAC on the head's I2C bus (the EM gain, compensation, LED and
// vertical-shift DACs at 12 and 13), decoding the host's 3-byte frames.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

// Each write carries 3-byte frames [channel, command << 4 | bits 8-11, bits 0-7]; the host's
// 8-bit writers put an 8-bit code into the top of the 12 bits. The device keeps the last value
// and command of each channel (0..255, the first frame byte). Reads return zeros: the DACs have
// no read-back.
class DacDevice : public I2CDevice {
public:
    struct Channel {
        uint16_t value = 0;   // 0..4095
        uint8_t command = 0;  // the high nibble of the second frame byte (2 = write and update)
        bool written = false;
    };

    // Decodes each whole 3-byte frame in order; bytes of an incomplete last frame are ignored.
    I2CResult Write(std::span<const uint8_t> bytes) override;
    void Read(std::span<uint8_t> bytes) override;

    Channel ChannelState(uint8_t channel) const;
    uint16_t Value(uint8_t channel) const { return ChannelState(channel).value; }

private:
    mutable std::mutex mMutex;
    std::array<Channel, 256> mChannels{};
};

}  // namespace OrvelSim
