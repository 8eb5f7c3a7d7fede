// Pixel conversion of USB frames into ring slots. Source words are decoded with an explicit byte
// order; slot pixels are host words, as the acquisition memory reads them.
#include "device/USBFrameConversion.h"

#include <bit>
#include <cstring>

namespace {

// The word is built from single bytes, so neither the alignment of the source nor the host's byte
// order matters. Bytes 34 12 (hex) give 0x1234 in native order and 0x3412 otherwise.
uint16_t Word16(const uint8_t* bytes, bool nativeOrder) {
    return nativeOrder ? static_cast<uint16_t>(bytes[0] | bytes[1] << 8)
                       : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Each byte is widened to uint32_t before its shift; as a promoted int, a byte of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t Word32(const uint8_t* bytes, bool nativeOrder) {
    if (nativeOrder) {
        return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
               uint32_t{bytes[3]} << 24;
    }
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

// Slot pixels go through memcpy, so the slot needs no alignment. The sum is cut back to Pixel: in
// a 16-bit slot 65535 + 2 leaves 1.
template <class Pixel>
void Put(uint8_t* slot, uint32_t index, Pixel value, bool add) {
    uint8_t* const place = slot + sizeof(Pixel) * index;
    if (add) {
        Pixel held = 0;
        std::memcpy(&held, place, sizeof held);
        value = static_cast<Pixel>(held + value);
    }
    std::memcpy(place, &value, sizeof value);
}

// Each source pixel through `decode` into slot pixels of type Pixel.
template <class Pixel, class Decode>
void ConvertEach(const uint8_t* frame, uint32_t pixels, uint8_t* slot, bool add, Decode decode) {
    for (uint32_t k = 0; k < pixels; ++k) {
        Put<Pixel>(slot, k, static_cast<Pixel>(decode(frame, k)), add);
    }
}

// Widening comes before the + 1, so the largest pixel count does not wrap to 0; 5 becomes 6, and 6
// stays 6.
uint64_t EvenPixels(uint32_t pixels) {
    return (uint64_t{pixels} + 1) & ~uint64_t{1};
}

}  // namespace

// Convert relies on the 0 to refuse settings it has no conversion for. Photon counting skips both
// bytesPerPixel tests, so there the ring type alone decides. Five 2-byte pixels take 20 bytes in
// 32-bit slots and 12 in 16-bit ones.
uint64_t TUSBPixelConversion::SlotBytes(uint32_t pixels) const {
    const bool counts = photonCountingMode != 0;
    if (!counts && bytesPerPixel == 4) {
        return 4 * uint64_t{pixels};
    }
    if (!counts && bytesPerPixel != 2) {
        return 0;
    }
    switch (ringPixelType) {
        case kRing32Bit:
            return 4 * uint64_t{pixels};
        case kRing16Bit:
            return 2 * EvenPixels(pixels);
        default:
            return 0;
    }
}

void TUSBPixelConversion::Convert(std::span<const uint8_t> frame, uint32_t pixels,
                                  std::span<uint8_t> slot, bool add) const {
    const uint64_t slotBytes = SlotBytes(pixels);
    // The size includes the pixel that evens out an odd count, though the conversion leaves that
    // pixel untouched.
    if (slotBytes == 0 || slot.size() < slotBytes) {
        return;
    }
    const bool native = nativeOrder;
    const uint8_t* const source = frame.data();
    uint8_t* const destination = slot.data();
    if (photonCountingMode != 0) {
        if (frame.size() < 2 * uint64_t{pixels}) {
            return;
        }
        const uint32_t low = photonCountingLow;
        const uint32_t high = photonCountingHigh;
        // Both bounds count: with 100 and 200, the values 100 and 200 give 1 and 201 gives 0. With
        // `add`, a slot pixel sums its hits over the frames of the image.
        const auto count = [native, low, high](const uint8_t* bytes, uint32_t k) {
            const uint32_t value = Word16(bytes + 2 * k, native);
            return value >= low && value <= high ? 1u : 0u;
        };
        if (ringPixelType == kRing32Bit) {
            ConvertEach<uint32_t>(source, pixels, destination, add, count);
        } else {
            ConvertEach<uint16_t>(source, pixels, destination, add, count);
        }
        return;
    }
    if (frame.size() < uint64_t{bytesPerPixel} * pixels) {
        return;
    }
    // Four-byte pixels go into 32-bit slots whatever ringPixelType says, matching SlotBytes.
    if (bytesPerPixel == 4) {
        ConvertEach<uint32_t>(
            source, pixels, destination, add,
            [native](const uint8_t* bytes, uint32_t k) { return Word32(bytes + 4 * k, native); });
        return;
    }
    const auto word = [native](const uint8_t* bytes, uint32_t k) {
        return Word16(bytes + 2 * k, native);
    };
    if (ringPixelType == kRing32Bit) {
        ConvertEach<uint32_t>(source, pixels, destination, add, word);
        return;
    }
    // A plain copy gives the same bytes as the loop only when source and host are both
    // little-endian and nothing is added.
    if (native && !add && std::endian::native == std::endian::little) {
        std::memcpy(destination, source, 2 * size_t{pixels});
        return;
    }
    ConvertEach<uint16_t>(source, pixels, destination, add, word);
}
