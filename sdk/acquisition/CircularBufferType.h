// The circular buffer over a pixel type: a ring of image slots in memory the camera device
// provides. The device tells it how many frames it has written; it announces each image that
// became available (or was written over) to its one listener, a store.
#pragma once

#include <cstdint>

#include "acquisition/CircularBuffer.h"
#include "acquisition/CircularBufferAllocator.h"
#include "acquisition/CircularBufferListener.h"

template <typename T>
class TCircularBufferType final : public TCircularBuffer {
public:
    // Takes as many slots of `imageSize` pixels (each rounded up to whole 32-bit words) as the
    // allocator's memory holds and clears their images. Without a whole slot, with an image size
    // or frames per image of 0, or without memory from the allocator the buffer is invalid.
    // `listener` and `allocator` (not owned) outlive the buffer.
    TCircularBufferType(TCircularBufferListener<T>* listener, TCircularBufferAllocator* allocator,
                        uint32_t imageSize, uint32_t framesPerImage);
    // Hands the memory back to the allocator.
    ~TCircularBufferType();
    TCircularBufferType(const TCircularBufferType&) = delete;
    TCircularBufferType& operator=(const TCircularBufferType&) = delete;

    // Announces every image from the one the last update ended in up to the one frame `count`
    // falls in: lost when its slot has been written over since, else available with its last
    // frame so far. A count of 0 announces nothing.
    void Update(uint32_t count) override;
    bool IsValid() override { return mp_buffer != nullptr; }
    // The next Update counts from frame 0 again; the slots keep their pixels.
    void Reset() override { miFramesSeen = 0; }
    uint32_t GetCapacity() override { return miCapacity; }
    uint32_t GetFramesPerImage() override { return miFramesPerImage; }

    // The start of the slot that holds image `image`; null for an invalid buffer.
    T* GetImagePointer(uint32_t image) const;
    uint32_t GetImageSize() const { return miImageSize; }
    // Pixels from the start of one slot to the start of the next.
    uint32_t GetStride() const { return miStride; }

private:
    void Allocate();

    T* mp_buffer = nullptr;
    uint32_t miImageSize;
    uint32_t miStride = 0;
    uint32_t miCapacity = 0;
    uint32_t miFramesPerImage;
    TCircularBufferListener<T>* mp_listener;
    TCircularBufferAllocator* mp_allocator;
    uint32_t miFramesSeen = 0;
};

extern template class TCircularBufferType<uint16_t>;
extern template class TCircularBufferType<uint32_t>;
