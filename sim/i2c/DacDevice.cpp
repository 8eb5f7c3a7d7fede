// Frame decoding of the simulated head DACs.
#include "sim/i2c/DacDevice.h"

#include <algorithm>

namespace OrvelSim {

// Cuts a host write into three-byte frames and keeps the latest value, command and written flag of
// each channel, under one mutex for the whole write, so ChannelState cannot see a half-decoded
// frame.
I2CResult DacDevice::Write(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    constexpr size_t kFrameBytes = 3;
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes) {
        Channel& channel = mChannels[bytes[at]];
        // The frame 05 2A BC gives channel 5 the value 0xABC and the command 2.
        channel.value = static_cast<uint16_t>(((bytes[at + 1] & 0x0F) << 8) | bytes[at + 2]);
        channel.command = static_cast<uint8_t>(bytes[at + 1] >> 4);
        channel.written = true;
    }
    return I2CResult::Ack;
}

void DacDevice::Read(std::span<uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), 0);
}

DacDevice::Channel DacDevice::ChannelState(uint8_t channel) const {
    std::lock_guard lock(mMutex);
    return mChannels[channel];
}

}  // namespace OrvelSim
