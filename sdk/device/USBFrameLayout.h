// TUSBFrameLayout: how a USB camera lays out the frames of an acquisition on its data pipe. A
// frame is P pixels of B bytes; with metadata, a padding pixel when the pixels are 16-bit and P
// is odd, then the metadata block (M rounded down to even bytes). N frames go back to back in one
// transfer, filled up to a multiple of 512 bytes.
#pragma once

#include <cstdint>

struct TUSBFrameLayout {
    static constexpr uint64_t kTransferGranule = 512;

    uint32_t pixels = 0;         // P
    uint32_t bytesPerPixel = 2;  // B: 2 or 4
    bool metadata = false;
    uint32_t metadataBytes = 0;  // M as the head controller set it

    // True for frames that have pixels of 2 or 4 bytes.
    bool IsValid() const { return pixels > 0 && (bytesPerPixel == 2 || bytesPerPixel == 4); }
    // P, or P + 1 with the padding pixel.
    uint64_t PaddedPixels() const {
        const bool padded = metadata && bytesPerPixel == 2 && pixels % 2 == 1;
        return uint64_t{pixels} + (padded ? 1 : 0);
    }
    uint64_t BlockBytes() const { return metadata ? uint64_t{metadataBytes & ~1u} : 0; }
    // F: the bytes of one frame.
    uint64_t FrameBytes() const {
        return metadata ? PaddedPixels() * bytesPerPixel + BlockBytes()
                        : uint64_t{pixels} * bytesPerPixel;
    }
    // The bytes of a transfer of `frames` frames, rounded up to a multiple of 512; sizes past
    // 2^62 bytes, which no buffer holds, come out as 2^62.
    uint64_t TransferBytes(uint64_t frames) const {
        constexpr uint64_t kLimit = uint64_t{1} << 62;
        const uint64_t frameBytes = FrameBytes();
        if (frameBytes != 0 && frames > kLimit / frameBytes) {
            return kLimit;
        }
        const uint64_t bytes = frames * frameBytes;
        return (bytes + kTransferGranule - 1) / kTransferGranule * kTransferGranule;
    }
};
