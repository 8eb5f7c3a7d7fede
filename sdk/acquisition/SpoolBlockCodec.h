// The block code of compressed spooling: an image cut into blocks of 64 pixels, each stored as
// its minimum and the remainders packed at the smallest bit width that holds the block's range,
// either by itself (key image) or as the difference to its predecessor.
#pragma once

#include <array>
#include <cstdint>

#include "util/BitPacker.h"

template <typename T>
class TSpoolBlockCodec {
public:
    static constexpr uint32_t kBlockSize = 64;
    // Block header bytes and the widest packed value: a 16-bit difference spans up to 131070
    // (17 bits); 32-bit values of either kind take at most 32 bits.
    static constexpr uint32_t kHeaderBytes = sizeof(T) == 2 ? 4 : 8;
    static constexpr uint32_t kMaxBits = sizeof(T) == 2 ? 17 : 32;

    explicit TSpoolBlockCodec(uint32_t pixelsPerImage) : miPixels(pixelsPerImage) {}

    // Bytes written (at most GetMaxCompressedSize); 0 when `count` is not the image size or
    // `capacity` is too small. `predecessor` null codes a key image.
    uint32_t Encode(const T* pixels, uint32_t count, uint8_t* output, uint32_t capacity,
                    const T* predecessor);
    // False when `count` is not the image size, a block header is malformed or the blocks reach
    // past `size` bytes; `output` then holds no meaning.
    bool Decode(T* output, uint32_t count, const uint8_t* input, uint32_t size,
                const T* predecessor);
    // The largest encoded image: every block at its widest.
    uint64_t GetMaxCompressedSize() const;

private:
    uint32_t miPixels;
    std::array<uint32_t, kBlockSize> mWork{};
    TBitPacker mPacker;
};

extern template class TSpoolBlockCodec<uint16_t>;
extern template class TSpoolBlockCodec<uint32_t>;
