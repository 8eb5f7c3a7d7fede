// The fixed store: copies each announced image out of the circular buffer into memory of its
// own (a store allocator), so that every image of a series can be read after the ring has moved
// on. Images the ring lost are refused until the next acquisition.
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
    // store. `listener` (not owned, may be null) is told of every image.
    TFixedAcquisitionMemoryStore(TAcquisitionMemoryStoreAllocator<T>* allocator,
                                 TAcquisitionMemoryStoreListener* listener);
    ~TFixedAcquisitionMemoryStore() override;
    TFixedAcquisitionMemoryStore(const TFixedAcquisitionMemoryStore&) = delete;
    TFixedAcquisitionMemoryStore& operator=(const TFixedAcquisitionMemoryStore&) = delete;

    // Images past the capacity are dropped unheard.
    void ImageAvailable(uint32_t image, uint32_t parImage, T* data) override;
    void ImageLost(uint32_t image, uint32_t parImage) override;
    // False (null) for an image past the capacity, without memory, or lost since the last Reset.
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
    // Written by the announcing thread, read by the reader's: the release store publishes the
    // image's pixels.
    std::atomic<uint32_t> miImageCount{0};
    TAcquisitionMemoryStoreAllocator<T>* mp_allocator;
    std::unique_ptr<std::atomic<bool>[]> mp_lost;
};

extern template class TFixedAcquisitionMemoryStore<uint16_t>;
extern template class TFixedAcquisitionMemoryStore<uint32_t>;
