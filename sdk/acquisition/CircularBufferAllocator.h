// The memory source of the acquisition memory's circular buffers. The camera device is one: the
// acquisition memory takes its pixel memory from the device's acquisition buffer.
#pragma once

#include <cstdint>

class TCircularBufferAllocator {
public:
    // Stores the address of a block of at least `pixelCount` pixels, or null when there is none.
    virtual void Allocate(uint32_t*& buffer, uint32_t pixelCount) = 0;
    virtual void Allocate(uint16_t*& buffer, uint32_t pixelCount) = 0;
    // Gives a block back (null included).
    virtual void Release(uint32_t* buffer) = 0;
    virtual void Release(uint16_t* buffer) = 0;
    // Stores the size of the memory for circular buffers in MiB; the result is not read.
    virtual uint32_t GetMemorySizeMB(uint32_t& sizeMB) = 0;

protected:
    TCircularBufferAllocator() = default;
    TCircularBufferAllocator(const TCircularBufferAllocator&) = default;
    TCircularBufferAllocator& operator=(const TCircularBufferAllocator&) = default;
    // Not deleted through this interface.
    ~TCircularBufferAllocator() = default;
};
