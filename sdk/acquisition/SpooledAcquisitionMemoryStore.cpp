// The spooled store.
#include "acquisition/SpooledAcquisitionMemoryStore.h"

namespace {

// Limits how many different images can be locked at once: with three locked, LockImage returns
// null for a fourth.
constexpr int32_t kCacheSize = 3;

}  // namespace

template <typename T>
TSpooledAcquisitionMemoryStore<T>::TSpooledAcquisitionMemoryStore(
    uint32_t numberOfImages, uint32_t imageSize, TLegacySpooler<T>* spooler,
    uint32_t framesPerImage, TAcquisitionMemoryStoreListener* listener)
    : mp_cache(kCacheSize),
      miNumberOfImages(numberOfImages),
      miFramesPerImage(framesPerImage),
      mp_spooler(spooler),
      mp_listener(listener),
      miImageSize(imageSize) {
    for (CacheEntry& entry : mp_cache) {
        entry.mp_buffer = std::make_unique<T[]>(miImageSize);
    }
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::ImageAvailable(uint32_t image, uint32_t parImage, T* data) {
    if (image >= miNumberOfImages) {
        return;
    }
    // `parImage` counts from 0. With 4 frames per image, parts 0 to 2 only notify the listener and
    // part 3 writes the image.
    const bool complete = parImage == miFramesPerImage - 1;
    if (complete) {
        mp_spooler->WriteImage(image, data, miImageSize);
        // The spooler is finished right after the last image is handed over and before the
        // listener hears of it.
        if (image == miNumberOfImages - 1) {
            mp_spooler->Finish();
        }
    }
    if (mp_listener != nullptr) {
        mp_listener->OnImage(image, parImage);
    }
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::ImageLost(uint32_t image, uint32_t parImage) {
    if (image >= miNumberOfImages) {
        return;
    }
    // The listener gets the same call as for an image that arrived; nothing is written for the
    // lost one.
    if (mp_listener != nullptr) {
        mp_listener->OnImage(image, parImage);
    }
    // When the very last frame is lost, ImageAvailable does not see it, so the series has to be
    // finished here.
    if (image == miNumberOfImages - 1 && parImage == miFramesPerImage - 1) {
        mp_spooler->Finish();
    }
}

template <typename T>
bool TSpooledAcquisitionMemoryStore<T>::ReadImage(uint32_t image, T* destination) {
    // Reads straight into the caller's memory and leaves the lock entries alone.
    return destination != nullptr && mp_spooler->ReadImage(image, destination, miImageSize);
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::Reset() {
    mp_spooler->Reset();
    for (CacheEntry& entry : mp_cache) {
        entry.miImage = 0;
        // -1 means the buffer holds no valid image, while 0 means an unlocked image that can be
        // reused. Locks still held are dropped, and a later UnlockImage for them does nothing.
        entry.miLockCount = -1;
    }
}

template <typename T>
T* TSpooledAcquisitionMemoryStore<T>::LockImage(uint32_t image) {
    T* result = nullptr;
    for (CacheEntry& entry : mp_cache) {
        if (entry.miImage == image && entry.miLockCount >= 0) {
            // An unlocked entry that still holds the image is taken again without a read.
            ++entry.miLockCount;
            result = entry.mp_buffer.get();
        }
    }
    if (result != nullptr) {
        return result;
    }
    // Into the first free entry that reads it.
    for (CacheEntry& entry : mp_cache) {
        // Entries are tried in order, not by age: with image 5 locked, 6 unlocked and the third
        // entry empty, locking 7 replaces 6. A failed read goes on to the next free entry.
        if (entry.miLockCount < 1 &&
            mp_spooler->ReadImage(image, entry.mp_buffer.get(), miImageSize)) {
            entry.miImage = image;
            entry.miLockCount = 1;
            return entry.mp_buffer.get();
        }
        if (entry.miLockCount < 1) {
            // The entry's old image may be partly overwritten by the failed read.
            entry.miLockCount = -1;
        }
    }
    return nullptr;
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::UnlockImage(uint32_t image) {
    for (CacheEntry& entry : mp_cache) {
        if (entry.miImage == image && entry.miLockCount > 0) {
            // At 0 the image stays in its buffer until LockImage needs the entry; surplus unlocks
            // are ignored.
            --entry.miLockCount;
        }
    }
}

template <typename T>
void TSpooledAcquisitionMemoryStore<T>::GetImageRange(uint32_t& first, uint32_t& last) {
    // Counted from 1, unlike the image indices above, so an empty series gives 1 to 0.
    first = 1;
    last = mp_spooler->GetNumberOfImages();
}

template class TSpooledAcquisitionMemoryStore<uint16_t>;
template class TSpooledAcquisitionMemoryStore<uint32_t>;
