// An owned run of bytes with a 32-bit size: how every additional-data operation passes bytes in
// and out. A value type with deep copies and an ordering, so it can key a map.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class TByteBuffer {
public:
    // A buffer of `size` zero bytes.
    explicit TByteBuffer(uint32_t size = 0);
    TByteBuffer(const TByteBuffer& other);
    TByteBuffer(TByteBuffer&& other) noexcept;
    TByteBuffer& operator=(const TByteBuffer& other);
    TByteBuffer& operator=(TByteBuffer&& other) noexcept;
    ~TByteBuffer() = default;

    // Makes the buffer `size` bytes long. A new size does not keep the contents: the bytes are
    // all zero afterwards. Resizing to the current size keeps the bytes as they are. Throws
    // std::bad_alloc when the memory cannot be had.
    void Resize(uint32_t size);

    uint32_t GetSize() const { return mSize; }
    // Null while the size is 0.
    uint8_t* GetData() { return mData.get(); }
    const uint8_t* GetData() const { return mData.get(); }
    std::span<uint8_t> GetBytes() { return {mData.get(), mSize}; }
    std::span<const uint8_t> GetBytes() const { return {mData.get(), mSize}; }

    // The shorter buffer orders first; buffers of one size compare bytewise as unsigned bytes.
    bool operator<(const TByteBuffer& other) const;
    bool operator==(const TByteBuffer& other) const;

private:
    std::unique_ptr<uint8_t[]> mData;
    uint32_t mSize = 0;
};
