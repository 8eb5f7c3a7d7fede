// The fixed store's copy-in and read-out.
#include "acquisition/FixedAcquisitionMemoryStore.h"

#include <algorithm>
#include <cstring>

// Gives each whole image a lasting copy and hands out only such copies. ImageAvailable copies the
// pixels into the allocator's memory and then sets the image's flag in mp_held; ImageLost clears
// that flag, and ReadImage and LockImage both go through ReadableImage, which tests it. The
// constructor has the allocator obtain its memory and the destructor has it released, so the
// allocator must outlive the store. Setting a flag with release pairs with the acquire load in
// ReadableImage, which lets another thread read the pixels without a lock.
template <typename T>
TFixedAcquisitionMemoryStore<T>::TFixedAcquisitionMemoryStore(
    TAcquisitionMemoryStoreAllocator<T>* allocator, TAcquisitionMemoryStoreListener* listener,
    uint32_t framesPerImage)
    : mp_listener(listener),
      mp_allocator(allocator),
      miFramesPerImage(std::max(framesPerImage, 1u)),
      mp_held(std::make_unique<std::atomic<bool>[]>(allocator->GetCapacity())) {
    mp_allocator->Allocate();
}

template <typename T>
TFixedAcquisitionMemoryStore<T>::~TFixedAcquisitionMemoryStore() {
    mp_allocator->Release();
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::ImageAvailable(uint32_t image, uint32_t parImage, T* data) {
    // The capacity test also guards mp_held, which has exactly one flag per image of the capacity.
    if (image >= mp_allocator->GetCapacity() || !mp_allocator->IsAllocated()) {
        return;
    }
    T* const destination = mp_allocator->GetImage(image);
    if (destination == nullptr) {
        return;
    }
    // A partly received image's slot is still being written by the device: it is not read.
    const bool complete = uint64_t{parImage} + 1 == miFramesPerImage;
    // With 3 frames per image, parImage 0 and 1 copy nothing and parImage 2 gives 3 == 3 and
    // copies. The sum is 64 bits wide so that the largest parImage cannot wrap to 0.
    if (complete && data != nullptr) {
        std::memcpy(destination, data, uint64_t{mp_allocator->GetImageSize()} * sizeof(T));
        mp_held[image].store(true, std::memory_order_release);
    }
    // The count moves before the listener is called, so a listener that asks for the range from
    // OnImage finds this image counted.
    miImageCount.store(image + 1, std::memory_order_release);
    if (mp_listener != nullptr) {
        mp_listener->OnImage(image, parImage);
    }
}

// The image's memory keeps what it held, which is not this image: it is refused from now on.
template <typename T>
void TFixedAcquisitionMemoryStore<T>::ImageLost(uint32_t image, uint32_t parImage) {
    if (image >= mp_allocator->GetCapacity() || !mp_allocator->IsAllocated()) {
        return;
    }
    mp_held[image].store(false, std::memory_order_relaxed);
    miImageCount.store(image + 1, std::memory_order_release);
    if (mp_listener != nullptr) {
        mp_listener->OnImage(image, parImage);
    }
}

template <typename T>
T* TFixedAcquisitionMemoryStore<T>::ReadableImage(uint32_t image) {
    // Acquire: the pixels copied in before the flag was set are visible from here on.
    if (image >= mp_allocator->GetCapacity() || !mp_allocator->IsAllocated() ||
        !mp_held[image].load(std::memory_order_acquire)) {
        return nullptr;
    }
    return mp_allocator->GetImage(image);
}

template <typename T>
bool TFixedAcquisitionMemoryStore<T>::ReadImage(uint32_t image, T* destination) {
    const T* const source = ReadableImage(image);
    if (source == nullptr || destination == nullptr) {
        return false;
    }
    std::memcpy(destination, source, uint64_t{mp_allocator->GetImageSize()} * sizeof(T));
    return true;
}

template <typename T>
T* TFixedAcquisitionMemoryStore<T>::LockImage(uint32_t image) {
    return ReadableImage(image);
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::Reset() {
    miImageCount.store(0, std::memory_order_release);
    for (uint32_t image = 0; image < mp_allocator->GetCapacity(); ++image) {
        mp_held[image].store(false, std::memory_order_relaxed);
    }
}

template <typename T>
void TFixedAcquisitionMemoryStore<T>::GetImageRange(uint32_t& first, uint32_t& last) {
    // The range counts from 1 while image arguments count from 0: after image 4 it is 1 to 5.
    // After Reset last is 0, below first, which means no image.
    first = 1;
    last = miImageCount.load(std::memory_order_acquire);
}

template class TFixedAcquisitionMemoryStore<uint16_t>;
template class TFixedAcquisitionMemoryStore<uint32_t>;
