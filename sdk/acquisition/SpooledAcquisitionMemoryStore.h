// The spooled store: hands every completed image to its spooler chain (which queues it for a
// dispatch thread and writes it to disk) and reads images back from the files, through a cache
// of three images.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/LegacySpooler.h"

template <typename T>
class TSpooledAcquisitionMemoryStore final : public TAcquisitionMemoryStore<T> {
public:
    // `spooler` and `listener` (may be null) are not owned.
    TSpooledAcquisitionMemoryStore(uint32_t numberOfImages, uint32_t imageSize,
                                   TLegacySpooler<T>* spooler, uint32_t framesPerImage,
                                   TAcquisitionMemoryStoreListener* listener);

    void ImageAvailable(uint32_t image, uint32_t parImage, T* data) override;
    void ImageLost(uint32_t image, uint32_t parImage) override;
    bool ReadImage(uint32_t image, T* destination) override;
    // Starts a new series: the spooler's, and an empty cache (its images belong to the old one).
    void Reset() override;
    bool IsValid() override { return true; }
    T* LockImage(uint32_t image) override;
    void UnlockImage(uint32_t image) override;
    uint32_t GetImageSize() override { return miImageSize; }
    uint32_t GetCapacity() override { return miNumberOfImages; }
    void GetImageRange(uint32_t& first, uint32_t& last) override;

private:
    struct CacheEntry {
        std::unique_ptr<T[]> mp_buffer;
        int64_t miImage = 0;
        int32_t miLockCount = -1;  // -1 never filled, 0 unlocked, n locked n times
    };

    std::vector<CacheEntry> mp_cache;
    uint32_t miNumberOfImages;
    uint32_t miFramesPerImage;
    TLegacySpooler<T>* mp_spooler;
    TAcquisitionMemoryStoreListener* mp_listener;
    uint32_t miImageSize;
};

extern template class TSpooledAcquisitionMemoryStore<uint16_t>;
extern template class TSpooledAcquisitionMemoryStore<uint32_t>;
