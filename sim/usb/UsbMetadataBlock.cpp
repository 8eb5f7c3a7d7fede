// Building the metadata block of a simulated USB frame.
#include "sim/usb/UsbMetadataBlock.h"

#include <span>

namespace OrvelSim {
namespace {

// Turns one frame's metadata into a byte block whose size alone decides which items it carries.
// The size picks a row of the content table, and the items that row allows are appended in a fixed
// order to a stream capped at the block size. The finished stream is then copied word by word into
// a zeroed block from its end towards its start, so the first item sits last in memory.
enum ItemType : uint32_t {
    kEnd = 0,
    kTickCount = 1,
    kFrameCount = 2,
    kVersion = 3,
    kControlData = 4,
    kFifoLevel = 5,
    kMissedTriggers = 6,
    kIrig = 11,
};

// What a block of a size carries.
struct BlockContent {
    uint32_t minimumBytes;
    uint16_t version;  // 0: no version item
    bool missedTriggers;
    bool irig;
};

// Sorted from the largest minimum down, because the lookup takes the first row that fits: 90 bytes
// passes over 96 and gets the 82 row. The zero row matches whatever is left.
constexpr std::array<BlockContent, 4> kContents{{
    {96, 1, false, true},
    {82, 4, true, false},
    {72, 1, false, false},
    {0, 0, false, false},
}};

const BlockContent& ContentFor(uint32_t blockBytes) {
    for (const BlockContent& content : kContents) {
        if (blockBytes >= content.minimumBytes) {
            return content;
        }
    }
    return kContents.back();
}

class ItemStream {
public:
    explicit ItemStream(size_t capacity) : mCapacity(capacity) {}

    // Appends an item when it fits whole.
    void Add(uint32_t type, uint64_t value, uint32_t length) {
        // `length` may be at most 8, because the span below covers that many bytes of this array.
        std::array<uint8_t, 8> data{};
        for (uint32_t i = 0; i < length && i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(value >> (8 * i));
        }
        Add(type, std::span<const uint8_t>(data.data(), length));
    }

    void Add(uint32_t type, std::span<const uint8_t> data) {
        const size_t length = data.size();
        // The 8 is the length and type words. A skipped item does not stop later ones: in 30 bytes
        // the frame count takes 16, the tick count no longer fits, and the 8-byte end item still
        // does.
        if (mBytes.size() + 8 + length > mCapacity) {
            return;
        }
        AppendWord32(static_cast<uint32_t>(length));
        AppendWord32(type);
        mBytes.insert(mBytes.end(), data.begin(), data.end());
    }

    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    void AppendWord32(uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            mBytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }

    size_t mCapacity;
    std::vector<uint8_t> mBytes;
};

}  // namespace

std::vector<uint8_t> BuildUsbMetadataBlock(uint32_t blockBytes, const UsbFrameMetadata& metadata) {
    const size_t size = blockBytes & ~1u;
    const BlockContent& content = ContentFor(static_cast<uint32_t>(size));
    ItemStream stream(size);
    if (content.version != 0) {
        stream.Add(kVersion, content.version, 2);
    }
    stream.Add(kFrameCount, metadata.frameCount, 8);
    stream.Add(kTickCount, metadata.tickCount, 8);
    if (content.version != 0) {
        stream.Add(kControlData, metadata.controlData, 2);
        stream.Add(kFifoLevel, metadata.fifoLevel, 4);
    }
    if (content.missedTriggers) {
        stream.Add(kMissedTriggers, metadata.missedTriggers, 2);
    }
    if (content.irig) {
        stream.Add(kIrig, metadata.irig);
    }
    stream.Add(kEnd, 0, 0);

    // Stream word i is the block's word i counted from the end, each little-endian.
    std::vector<uint8_t> block(size, 0);
    const std::vector<uint8_t>& bytes = stream.Bytes();
    const size_t words = size / 2;
    for (size_t i = 0; i < words && 2 * i + 1 < bytes.size(); ++i) {
        const size_t place = size - 2 - 2 * i;
        block[place] = bytes[2 * i];
        block[place + 1] = bytes[2 * i + 1];
    }
    return block;
}

}  // namespace OrvelSim
