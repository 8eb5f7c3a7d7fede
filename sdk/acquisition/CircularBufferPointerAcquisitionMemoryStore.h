// The circular-buffer-pointer store: copies nothing, keeps a pointer to each slot of the circular
// buffer and a flag per slot telling whether it still holds the image last announced for it, so
// the most recent images (as many as the ring has slots) are read in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"

template <typename T>
class TCircularBufferPointerAcquisitionMemoryStore final : public TAcquisitionMemoryStore<T> {
public:
    // `listener` (not owned, may be null) is told of every image.
    TCircularBufferPointerAcquisitionMemoryStore(uint32_t imageSize,
                                                 TAcquisitionMemoryStoreListener* listener)
        : mp_listener(listener), miImageSize(imageSize) {}
    TCircularBufferPointerAcquisitionMemoryStore(
        const TCircularBufferPointerAcquisitionMemoryStore&) = delete;
    TCircularBufferPointerAcquisitionMemoryStore& operator=(
        const TCircularBufferPointerAcquisitionMemoryStore&) = delete;

    // The slots of the ring, once; until then (and with 0 slots) announcements change nothing.
    void SetImagePointers(uint32_t count, T* const* pointers);

    void ImageAvailable(uint32_t image, uint32_t parImage, T* data) override;
    void ImageLost(uint32_t image, uint32_t parImage) override;
    // Only images of the range GetImageRange reports whose slot still holds them.
    bool ReadImage(uint32_t image, T* destination) override;
    void Reset() override;
    bool IsValid() override { return true; }
    T* LockImage(uint32_t image) override;
    void UnlockImage(uint32_t /*image*/) override {}
    uint32_t GetImageSize() override { return miImageSize; }
    uint32_t GetCapacity() override { return miNumberOfSlots; }
    void GetImageRange(uint32_t& first, uint32_t& last) override;

private:
    void Announce(uint32_t image, uint32_t parImage, bool held);
    // The slot's pixels when image `image` may be read; null otherwise.
    T* ReadableImage(uint32_t image);

    TAcquisitionMemoryStoreListener* mp_listener;
    uint32_t miNumberOfSlots = 0;
    std::unique_ptr<T*[]> mp_imagePointers;
    std::unique_ptr<std::atomic<bool>[]> mp_slotValid;
    std::atomic<uint32_t> miImageCount{0};
    uint32_t miImageSize;
};

extern template class TCircularBufferPointerAcquisitionMemoryStore<uint16_t>;
extern template class TCircularBufferPointerAcquisitionMemoryStore<uint32_t>;
