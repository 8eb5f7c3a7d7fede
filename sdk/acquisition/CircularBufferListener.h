// The listener a circular buffer announces each image to: always an acquisition-memory store.
#pragma once

#include <cstdint>

template <typename T>
class TCircularBufferListener {
public:
    // Image `image` is in its slot at `data`, with frames 0..`parImage` written so far.
    virtual void ImageAvailable(uint32_t image, uint32_t parImage, T* data) = 0;
    // Image `image` was written over before it could be taken.
    virtual void ImageLost(uint32_t image, uint32_t parImage) = 0;

protected:
    ~TCircularBufferListener() = default;
};
