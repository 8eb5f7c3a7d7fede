// The owned byte buffer of the additional-data classes.
#include "settings/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Owns a heap array together with its size and keeps the two in step: size 0 goes with a null
// pointer. The sizing constructor and both copy operations go through Resize.
TByteBuffer::TByteBuffer(uint32_t size) {
    Resize(size);
}

TByteBuffer::TByteBuffer(const TByteBuffer& other) {
    *this = other;
}

// Takes the array over and sets the source's size to 0, so the source becomes a valid empty
// buffer.
TByteBuffer::TByteBuffer(TByteBuffer&& other) noexcept
    : mData(std::move(other.mData)), mSize(std::exchange(other.mSize, 0)) {}

TByteBuffer& TByteBuffer::operator=(const TByteBuffer& other) {
    if (this == &other) {
        return *this;
    }
    Resize(other.mSize);
    std::copy_n(other.mData.get(), other.mSize, mData.get());
    return *this;
}

TByteBuffer& TByteBuffer::operator=(TByteBuffer&& other) noexcept {
    mData = std::move(other.mData);
    mSize = std::exchange(other.mSize, 0);
    return *this;
}

void TByteBuffer::Resize(uint32_t size) {
    if (size == mSize) {
        return;
    }
    // Zeroed rather than left as they come, so no stale heap bytes can reach a storage.
    mData = size == 0 ? nullptr : std::make_unique<uint8_t[]>(size);
    // Set only after the allocation has succeeded, so a throw leaves the old bytes and size in
    // place.
    mSize = size;
}

bool TByteBuffer::operator<(const TByteBuffer& other) const {
    // Size decides before content: the single byte FF orders before the two bytes 00 00.
    if (mSize != other.mSize) {
        return mSize < other.mSize;
    }
    return mSize != 0 && std::memcmp(mData.get(), other.mData.get(), mSize) < 0;
}

bool TByteBuffer::operator==(const TByteBuffer& other) const {
    return mSize == other.mSize &&
           (mSize == 0 || std::memcmp(mData.get(), other.mData.get(), mSize) == 0);
}
