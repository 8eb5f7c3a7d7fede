// The fixed store: copies each completed image out of the circular buffer into memory of its own
// (a store allocator), so that every image of a series can be read after the ring has moved on.
// Only images copied whole since the last Reset are handed out: partly received and lost ones
// are refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/AcquisitionMemoryStoreAllocator.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"

template <typename T>
class TFixedAcquisitionMemoryStore final : public TAcquisitionMemoryStore<T> {
public:
    // `allocator` (not owned, never null) holds the images; its memory is released with the
    // store. `listener` (not owned, may be null) is told of every announcement. An image is
    // complete with the announcement of its frame `framesPerImage` - 1 (0 acts as 1).
    TFixedAcquisitionMemoryStore(TAcquisitionMemoryStoreAllocator<T>* allocator,
                                 TAcquisitionMemoryStoreListener* listener,
                                 uint32_t framesPerImage = 1);
    ~TFixedAcquisitionMemoryStore() override;
    TFixedAcquisitionMemoryStore(const TFixedAcquisitionMemoryStore&) = delete;
    TFixedAcquisitionMemoryStore& operator=(const TFixedAcquisitionMemoryStore&) = delete;

    // Images past the capacity are dropped unheard. The pixels are copied once, when the image's
    // last frame is announced: until then the device may still be adding frames into its slot,
    // so earlier announcements only move the count and tell the listener.
    void ImageAvailable(uint32_t image, uint32_t parImage, T* data) override;
    void ImageLost(uint32_t image, uint32_t parImage) override;
    // False (null) for an image past the capacity, without memory, or not copied whole since the
    // last Reset (lost, partly received, or not announced yet).
    bool ReadImage(uint32_t image, T* destination) override;
    void Reset() override;
    bool IsValid() override { return mp_allocator->IsAllocated(); }
    T* LockImage(uint32_t image) override;
    void UnlockImage(uint32_t /*image*/) override {}
    uint32_t GetImageSize() override { return mp_allocator->GetImageSize(); }
    uint32_t GetCapacity() override { return mp_allocator->GetCapacity(); }
    void GetImageRange(uint32_t& first, uint32_t& last) override;

private:
    // The image's memory when it may be read; null otherwise.
    T* ReadableImage(uint32_t image);

    TAcquisitionMemoryStoreListener* mp_listener;
    // Written by the announcing thread, read by the reader's.
    std::atomic<uint32_t> miImageCount{0};
    TAcquisitionMemoryStoreAllocator<T>* mp_allocator;
    uint32_t miFramesPerImage;
    // Per image: its memory holds it whole. Set with release once the copy is made, so a reader
    // that sees it set (acquire) sees the pixels.
    std::unique_ptr<std::atomic<bool>[]> mp_held;
};

extern template class TFixedAcquisitionMemoryStore<uint16_t>;
extern template class TFixedAcquisitionMemoryStore<uint32_t>;
