// The metadata block a USB camera appends to each frame: the first byte picks the pixel width and
// the block size, the next two the pixel count; the rest is the frame as it came over the bus.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "device/FrameMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    TFrameMetadata metadata;
    metadata.SetBytesPerPixel((data[0] & 1) != 0 ? 4 : 2);
    metadata.SetBlockSize(data[0] >> 1);
    const uint32_t pixels = uint32_t{data[1]} | uint32_t{data[2]} << 8;
    metadata.CopyFromFrame(std::span<const uint8_t>(data + 3, size - 3), pixels);
    metadata.Parse();
    for (int kind = 0; kind <= 7; ++kind) {
        int length = 0;
        uint16_t small = 0;
        uint32_t middle = 0;
        uint64_t large = 0;
        std::array<uint8_t, 16> irig{};
        metadata.GetValue(kind, &small, &length);
        metadata.GetValue(kind, &middle, &length);
        metadata.GetValue(kind, &large, &length);
        metadata.GetIrig(kind, irig, &length);
    }
    return 0;
}
