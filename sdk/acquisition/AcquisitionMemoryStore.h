// The interface of every acquisition-memory store: where announced images end up and how the head
// controller reads them back. Image numbers are zero-based except in GetImageRange.
#pragma once

#include <cstdint>

#include "acquisition/CircularBufferListener.h"

template <typename T>
class TAcquisitionMemoryStore : public TCircularBufferListener<T> {
public:
    virtual ~TAcquisitionMemoryStore() {}
    // Copies image `image` into `destination` (room for GetImageSize pixels); false when the
    // store cannot give it.
    virtual bool ReadImage(uint32_t image, T* destination) = 0;
    // Forgets every image of the previous acquisition.
    virtual void Reset() = 0;
    // True when the store has its memory.
    virtual bool IsValid() = 0;
    // The image's pixels, valid until UnlockImage or the next store creation; null when the
    // store cannot give it.
    virtual T* LockImage(uint32_t image) = 0;
    virtual void UnlockImage(uint32_t image) = 0;
    // Pixels per image.
    virtual uint32_t GetImageSize() = 0;
    // Images the store can hold.
    virtual uint32_t GetCapacity() = 0;
    // The images that can be read, numbered from 1 (an empty store reports 1..0).
    virtual void GetImageRange(uint32_t& first, uint32_t& last) = 0;
};
