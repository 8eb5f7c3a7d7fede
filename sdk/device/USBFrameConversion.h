// TUSBPixelConversion: how the pixels of one USB frame go into their image slot of the ring
// buffer: 16- or 32-bit pixels in the camera's byte order, into 32- or 16-bit slots, optionally
// reduced to photon counts, stored for the first frame of an image and added for the others.
#pragma once

#include <cstdint>
#include <span>

struct TUSBPixelConversion {
    // Pixel types of the ring buffer.
    static constexpr uint32_t kRing32Bit = 0;
    static constexpr uint32_t kRing16Bit = 1;

    uint32_t bytesPerPixel = 2;  // 2 or 4
    bool nativeOrder = false;    // least significant byte first; else most significant first
    uint32_t photonCountingMode = 0;
    uint32_t photonCountingLow = 0;
    uint32_t photonCountingHigh = 0;
    uint32_t ringPixelType = kRing32Bit;

    // The bytes one image slot takes for frames of `pixels` pixels: 4 per pixel for 32-bit slots
    // (always with 4-byte pixels), 2 per pixel rounded up to an even pixel count for 16-bit slots;
    // 0 when these rules write nothing.
    uint64_t SlotBytes(uint32_t pixels) const;

    // Converts the first `pixels` pixels of `frame` into `slot` (at least SlotBytes bytes; `frame`
    // holds at least `pixels` x bytesPerPixel bytes). `add` adds to what the slot holds, with the
    // wrap-around of its pixel width; otherwise the values are stored.
    void Convert(std::span<const uint8_t> frame, uint32_t pixels, std::span<uint8_t> slot,
                 bool add) const;
};
