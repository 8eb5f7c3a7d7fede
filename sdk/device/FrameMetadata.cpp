// The metadata block decoder. Every read stays inside the block: item headers and data are
// checked against the stream's length, and values are copied up to the room their entry and the
// caller's destination have.
#include "device/FrameMetadata.h"

#include <algorithm>

namespace {

// Decodes the metadata block behind a frame's pixels. SetBlockSize sizes the stream, CopyFromFrame
// fills it with the block's words in reverse, Parse walks its items and Store keeps their data for
// GetValue and GetIrig. Item values last from one Parse to the next, while the IRIG record is
// cleared at the start of each.
constexpr uint32_t kEndType = 0;
constexpr uint32_t kIrigType = 11;
constexpr uint32_t kFirstUnknownType = 12;
constexpr uint32_t kItemHeaderBytes = 8;

// Results of the value queries.
constexpr int kFound = 0;
constexpr int kUnknownKind = 1;
constexpr int kIrigNotAValue = 3;
constexpr int kNoLength = 4;
constexpr int kNotIrig = 2;

// Bytes of data an item type keeps: 8 for the counts, 4 for the others, none for the end item.
constexpr std::array<uint32_t, 7> kItemCapacity{0, 8, 8, 4, 4, 4, 4};

bool IsValueKind(int kind) {
    return kind >= 1 && kind < static_cast<int>(kItemCapacity.size());
}

}  // namespace

void TFrameMetadata::SetBlockSize(uint32_t bytes) {
    mBlockSize = bytes;
    // Clearing the low bit leaves whole 16-bit words: 25 bytes give a stream of 24. The old stream
    // is overwritten with zeros.
    mStream.assign(bytes & ~1u, 0);
}

uint64_t TFrameMetadata::BlockOffset(uint32_t pixelCount) const {
    // With 2-byte pixels, 101 pixels round up to 102 and the block starts at byte 204; with 4-byte
    // pixels it starts at 404.
    const uint64_t paddedPixels =
        mBytesPerPixel == 2 ? (uint64_t{pixelCount} + 1) & ~uint64_t{1} : uint64_t{pixelCount};
    return paddedPixels * mBytesPerPixel;
}

// Stream word i is the block's word counted from its end.
void TFrameMetadata::CopyFromFrame(std::span<const uint8_t> frame, uint32_t pixelCount) {
    const uint64_t offset = BlockOffset(pixelCount);
    const size_t blockBytes = mStream.size();
    // The offset is tested before the subtraction, which is unsigned and would wrap for a frame
    // shorter than its pixels.
    if (blockBytes == 0 || offset > frame.size() || frame.size() - offset < blockBytes) {
        return;
    }
    const uint8_t* const block = frame.data() + offset;
    const size_t words = blockBytes / 2;
    for (size_t i = 0; i < words; ++i) {
        // In an 8-byte block, i = 0 reads bytes 6 and 7, and i = 3 reads bytes 0 and 1: words
        // change places, the bytes inside them do not.
        const size_t source = blockBytes - 2 - 2 * i;
        mStream[2 * i] = block[source];
        mStream[2 * i + 1] = block[source + 1];
    }
}

// Checks no bounds itself; Parse calls it once a full item header is known to be left.
uint32_t TFrameMetadata::StreamWord32(uint64_t position) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= uint32_t{mStream[position + i]} << (8 * i);
    }
    return value;
}

int TFrameMetadata::Parse() {
    mIrig.fill(0);
    mIrigLength = 0;
    if (mStream.empty()) {
        return kNoBlock;
    }
    const uint64_t blockBytes = mStream.size();
    uint64_t position = 0;
    for (uint32_t count = 0; count < kMaximumItems; ++count) {
        // position never exceeds blockBytes, so the difference cannot wrap.
        if (blockBytes - position < kItemHeaderBytes) {
            return kItemPastBlock;
        }
        const uint32_t length = StreamWord32(position);
        const uint32_t type = StreamWord32(position + 4);
        if (type >= kFirstUnknownType) {
            return kTypeOutOfRange;
        }
        if (type == kEndType) {
            mItems[kEndType].length = length;
            return kParsed;
        }
        const uint64_t dataPosition = position + kItemHeaderBytes;
        // Comparing with the bytes left, in 64 bits, avoids a sum that a huge length could
        // overflow.
        if (uint64_t{length} > blockBytes - dataPosition) {
            return kItemPastBlock;
        }
        Store(type, length, dataPosition);
        position = dataPosition + (length & ~1u);
    }
    // Reaching kMaximumItems without an end item counts as parsed too.
    return kParsed;
}

// Types 7 to 10 are accepted and skipped; an IRIG item of another length than 16 too.
void TFrameMetadata::Store(uint32_t type, uint32_t length, uint64_t dataPosition) {
    const auto data = mStream.begin() + static_cast<std::ptrdiff_t>(dataPosition);
    if (type == kIrigType) {
        if (length == kIrigBytes) {
            std::copy_n(data, kIrigBytes, mIrig.begin());
            mIrigLength = length;
        }
        return;
    }
    if (type >= kItemCapacity.size()) {
        return;
    }
    TItem& item = mItems[type];
    item.length = length;
    // Zeroing first keeps bytes of a longer earlier value out of a shorter one.
    item.data.fill(0);
    // The stored length stays as given even when fewer bytes are copied: a type 1 item of 12 bytes
    // keeps 8.
    std::copy_n(data, std::min(length, kItemCapacity[type]), item.data.begin());
}

template <class Value>
int TFrameMetadata::GetValueOf(int kind, Value* value, int* length) const {
    if (value == nullptr) {
        return kIrigNotAValue;
    }
    if (length == nullptr) {
        return kNoLength;
    }
    if (kind == static_cast<int>(kIrigType)) {
        *length = 0;
        return kIrigNotAValue;
    }
    if (!IsValueKind(kind)) {
        *value = 0;
        *length = 0;
        return kUnknownKind;
    }
    const TItem& item = mItems[static_cast<size_t>(kind)];
    *length = static_cast<int>(item.length);
    // Also the case of a kind not seen yet: the result is kFound with length 0, and the caller's
    // value stays untouched.
    if (item.length == 0) {
        return kFound;
    }
    // An 8-byte item read into a uint16_t yields its two low bytes, while the reported length is
    // still 8.
    const size_t bytes = std::min(
        {size_t{item.length}, size_t{kItemCapacity[static_cast<size_t>(kind)]}, sizeof(Value)});
    Value assembled = 0;
    for (size_t i = 0; i < bytes; ++i) {
        assembled = static_cast<Value>(assembled | (Value{item.data[i]} << (8 * i)));
    }
    *value = assembled;
    return kFound;
}

int TFrameMetadata::GetValue(int kind, uint16_t* value, int* length) const {
    return GetValueOf(kind, value, length);
}

int TFrameMetadata::GetValue(int kind, uint32_t* value, int* length) const {
    return GetValueOf(kind, value, length);
}

int TFrameMetadata::GetValue(int kind, uint64_t* value, int* length) const {
    return GetValueOf(kind, value, length);
}

int TFrameMetadata::GetIrig(int kind, std::span<uint8_t, 16> irig, int* length) const {
    if (length == nullptr) {
        return kNoLength;
    }
    if (kind != static_cast<int>(kIrigType)) {
        std::fill(irig.begin(), irig.end(), 0);
        *length = 0;
        return kNotIrig;
    }
    std::copy(mIrig.begin(), mIrig.end(), irig.begin());
    *length = static_cast<int>(mIrigLength);
    return kFound;
}
