// The pointer store's slot flags and in-place reads.
#include "acquisition/CircularBufferPointerAcquisitionMemoryStore.h"

#include <algorithm>
#include <cstring>

// Serves the newest images straight from the ring's slots, without copying them on arrival.
// SetImagePointers supplies the slot table, and announcements then set a slot's flag and advance
// the image count. Reads check an image number against both before handing out the slot's pointer.
// The count is the synchronisation point between the announcing thread and readers.
template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::SetImagePointers(uint32_t count,
                                                                       T* const* pointers) {
    // The first table stays for the store's lifetime, because readers use it without a lock.
    if (mp_imagePointers || count == 0 || pointers == nullptr) {
        return;
    }
    auto table = std::make_unique<T*[]>(count);
    std::copy_n(pointers, count, table.get());
    mp_slotValid = std::make_unique<std::atomic<bool>[]>(count);
    // The table goes in last: should an allocation throw, mp_imagePointers is still null and the
    // call can be repeated.
    mp_imagePointers = std::move(table);
    miNumberOfSlots = count;
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::Announce(uint32_t image, uint32_t parImage,
                                                               bool held) {
    if (!mp_imagePointers) {
        return;
    }
    mp_slotValid[image % miNumberOfSlots].store(held, std::memory_order_relaxed);
    // The release store pairs with the acquire load in ReadableImage: a reader that sees the new
    // count also sees the flag written before it. The listener comes afterwards, so it can already
    // read the image from OnImage.
    miImageCount.store(image + 1, std::memory_order_release);
    if (mp_listener != nullptr) {
        mp_listener->OnImage(image, parImage);
    }
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::ImageAvailable(uint32_t image,
                                                                     uint32_t parImage, T*) {
    Announce(image, parImage, true);
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::ImageLost(uint32_t image, uint32_t parImage) {
    // A lost image still advances the count, so numbering stays in step with the ring, but its
    // cleared flag makes reads fail.
    Announce(image, parImage, false);
}

// Within count - slots .. count - 1 each slot holds exactly one image number, the last announced
// for it; outside that window the slot holds another image.
template <typename T>
T* TCircularBufferPointerAcquisitionMemoryStore<T>::ReadableImage(uint32_t image) {
    if (!mp_imagePointers) {
        return nullptr;
    }
    const uint32_t count = miImageCount.load(std::memory_order_acquire);
    // With 4 slots and a count of 10, images 6 to 9 are in the window, and image 7 is in slot 3.
    const uint32_t oldest = count > miNumberOfSlots ? count - miNumberOfSlots : 0;
    const uint32_t slot = image % miNumberOfSlots;
    if (image < oldest || image >= count || !mp_slotValid[slot].load(std::memory_order_relaxed)) {
        return nullptr;
    }
    return mp_imagePointers[slot];
}

template <typename T>
bool TCircularBufferPointerAcquisitionMemoryStore<T>::ReadImage(uint32_t image, T* destination) {
    const T* const source = ReadableImage(image);
    if (source == nullptr || destination == nullptr) {
        return false;
    }
    std::memcpy(destination, source, uint64_t{miImageSize} * sizeof(T));
    return true;
}

template <typename T>
T* TCircularBufferPointerAcquisitionMemoryStore<T>::LockImage(uint32_t image) {
    return ReadableImage(image);
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::Reset() {
    // A count of 0 puts every image number out of range before the flags are cleared one by one.
    miImageCount.store(0, std::memory_order_release);
    for (uint32_t slot = 0; slot < miNumberOfSlots; ++slot) {
        mp_slotValid[slot].store(false, std::memory_order_relaxed);
    }
}

template <typename T>
void TCircularBufferPointerAcquisitionMemoryStore<T>::GetImageRange(uint32_t& first,
                                                                    uint32_t& last) {
    const uint32_t count = miImageCount.load(std::memory_order_acquire);
    // The same window numbered from 1: 4 slots and a count of 10 give 7..10. Lost images inside it
    // are included, so a read within the range can still fail.
    first = count > miNumberOfSlots ? count - miNumberOfSlots + 1 : 1;
    last = count;
}

template class TCircularBufferPointerAcquisitionMemoryStore<uint16_t>;
template class TCircularBufferPointerAcquisitionMemoryStore<uint32_t>;
