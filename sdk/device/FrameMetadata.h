// TFrameMetadata: the decoder of the metadata block a USB camera appends to each frame. The
// block's 16-bit little-endian words, taken from the last to the first, form a stream of items
// {length, type, data}; the decoder keeps the last value of each item type it has seen.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "util/MetadataLog.h"

class TFrameMetadata final : public IFrameMetadata {
public:
    // Results of Parse.
    static constexpr int kParsed = 0;
    static constexpr int kNoBlock = 5;
    static constexpr int kTypeOutOfRange = 6;
    static constexpr int kItemPastBlock = 7;
    // Items read before the end item; later ones are ignored.
    static constexpr uint32_t kMaximumItems = 12;
    static constexpr uint32_t kIrigBytes = 16;

    TFrameMetadata() = default;

    // Block size M in bytes; the block takes M rounded down to even bytes of each frame.
    void SetBlockSize(uint32_t bytes);
    uint32_t GetBlockSize() const { return mBlockSize; }
    // Bytes per pixel of the frames (2 or 4), which place the block.
    void SetBytesPerPixel(uint32_t bytesPerPixel) { mBytesPerPixel = bytesPerPixel; }
    // Where the block starts in a frame of `pixelCount` pixels: after the pixels and, with 16-bit
    // pixels and an odd count, one padding pixel.
    uint64_t BlockOffset(uint32_t pixelCount) const;
    // Takes the block of `frame` (the frame's bytes from its first pixel); a frame too short to
    // hold it leaves the stream as it was.
    void CopyFromFrame(std::span<const uint8_t> frame, uint32_t pixelCount);
    // Reads the items of the stream: kParsed, kNoBlock (block size 0), kTypeOutOfRange (a type of
    // 12 or more) or kItemPastBlock. Items before a failing one keep what they stored.
    int Parse();

    // IFrameMetadata: values of kinds 1 to 6 as little-endian numbers, and the IRIG record.
    int GetValue(int kind, uint16_t* value, int* length) const override;
    int GetValue(int kind, uint32_t* value, int* length) const override;
    int GetValue(int kind, uint64_t* value, int* length) const override;
    int GetIrig(int kind, std::span<uint8_t, 16> irig, int* length) const override;

private:
    struct TItem {
        uint32_t length = 0;  // as the block gave it
        std::array<uint8_t, 8> data{};
    };

    template <class Value>
    int GetValueOf(int kind, Value* value, int* length) const;
    uint32_t StreamWord32(uint64_t position) const;
    void Store(uint32_t type, uint32_t length, uint64_t dataPosition);

    std::array<TItem, 7> mItems{};  // by item type 0 to 6
    std::array<uint8_t, kIrigBytes> mIrig{};
    uint32_t mIrigLength = 0;
    uint32_t mBlockSize = 0;
    uint32_t mBytesPerPixel = 2;
    std::vector<uint8_t> mStream;  // the block's words in stream order, each low byte first
};
