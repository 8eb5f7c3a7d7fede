// Test support for the USB frame metadata: item streams written by hand and laid into a block
// the way the camera does (16-bit little-endian words, the stream's first word last).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/FrameMetadata.h"

namespace OrvelTest {

struct MetadataItem {
    uint32_t type = 0;
    uint32_t length = 0;
    uint64_t value = 0;              // little-endian, as the item's data (at most 8 bytes of it)
    std::vector<uint8_t> data = {};  // used instead of `value` when not empty
};

inline std::vector<uint8_t> ItemStream(std::initializer_list<MetadataItem> items) {
    std::vector<uint8_t> stream;
    const auto word32 = [&stream](uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            stream.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    for (const MetadataItem& item : items) {
        word32(item.length);
        word32(item.type);
        if (!item.data.empty()) {
            stream.insert(stream.end(), item.data.begin(), item.data.end());
            continue;
        }
        for (uint32_t i = 0; i < item.length && i < 8; ++i) {
            stream.push_back(static_cast<uint8_t>(item.value >> (8 * i)));
        }
    }
    return stream;
}

// A block of `blockBytes` (even) holding `stream` from its last word backwards.
inline std::vector<uint8_t> BlockFromStream(const std::vector<uint8_t>& stream,
                                            uint32_t blockBytes) {
    std::vector<uint8_t> block(blockBytes, 0);
    for (size_t i = 0; 2 * i + 1 < stream.size() && 2 * i + 2 <= blockBytes; ++i) {
        block[blockBytes - 2 - 2 * i] = stream[2 * i];
        block[blockBytes - 1 - 2 * i] = stream[2 * i + 1];
    }
    return block;
}

// Loads `block` into `decoder` as the metadata of a frame without pixels and parses it.
inline int ParseBlock(TFrameMetadata& decoder, const std::vector<uint8_t>& block) {
    decoder.SetBlockSize(static_cast<uint32_t>(block.size()));
    decoder.CopyFromFrame(block, 0);
    return decoder.Parse();
}

}  // namespace OrvelTest
