// The metadata block a simulated USB camera appends to each frame: items {length u32, type u32,
// data} in a stream of little-endian 16-bit words that the block holds from its last word to its
// first. What the block carries follows from its size, as on the camera heads: 40 bytes tick and
// frame counts; 72 adds version 1, control data and FIFO level; 82 version 4 with the missed
// triggers; 96 version 1 with an IRIG record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace OrvelSim {

struct UsbFrameMetadata {
    uint64_t tickCount = 0;   // camera clock, 25 ns ticks
    uint64_t frameCount = 0;  // 1 for the first frame after the counter reset
    uint16_t controlData = 0;
    uint32_t fifoLevel = 0;
    uint16_t missedTriggers = 0;
    std::array<uint8_t, 16> irig{};
};

// The block of `blockBytes` bytes (rounded down to even) for one frame. Items that do not fit
// are left out; the rest of the block is zero.
std::vector<uint8_t> BuildUsbMetadataBlock(uint32_t blockBytes, const UsbFrameMetadata& metadata);

}  // namespace OrvelSim
