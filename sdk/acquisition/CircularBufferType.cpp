// The circular buffer's slot layout and image announcements.
#include "acquisition/CircularBufferType.h"

#include <algorithm>
#include <cstring>
#include <limits>

template <typename T>
TCircularBufferType<T>::TCircularBufferType(TCircularBufferListener<T>* listener,
                                            TCircularBufferAllocator* allocator, uint32_t imageSize,
                                            uint32_t framesPerImage)
    : miImageSize(imageSize),
      miFramesPerImage(framesPerImage),
      mp_listener(listener),
      mp_allocator(allocator) {
    if (imageSize == 0 || framesPerImage == 0 || allocator == nullptr) {
        return;
    }
    constexpr uint64_t kPixelBytes = sizeof(T);
    const uint64_t slotBytes = (uint64_t{imageSize} * kPixelBytes + 3) / 4 * 4;
    if (slotBytes / kPixelBytes > std::numeric_limits<uint32_t>::max()) {
        return;
    }
    miStride = static_cast<uint32_t>(slotBytes / kPixelBytes);
    uint32_t sizeMB = 0;
    allocator->GetMemorySizeMB(sizeMB);
    const uint64_t slots = uint64_t{sizeMB} * 1048576 / slotBytes;
    // The ring's pixel count must be expressible to the allocator.
    const uint64_t maximumSlots = std::numeric_limits<uint32_t>::max() / miStride;
    miCapacity = static_cast<uint32_t>(std::min(slots, maximumSlots));
    Allocate();
}

namespace {

// Pixels compared or cleared at a time: a page of 32-bit pixels, half a page of 16-bit ones.
constexpr uint32_t kClearChunk = 1024;

// Writes zeros only over pixels that are not zero already. The ring is most of the device's
// memory, and an acquisition writes few of its slots: the untouched rest is only read, which
// takes a fraction of the memory traffic of writing it again at every preparation.
template <typename T>
void ClearImage(T* image, uint32_t pixels) {
    static constexpr T kZeros[kClearChunk] = {};
    for (uint32_t done = 0; done < pixels; done += kClearChunk) {
        const uint32_t count = std::min(kClearChunk, pixels - done);
        if (std::memcmp(image + done, kZeros, count * sizeof(T)) != 0) {
            std::fill_n(image + done, count, T{0});
        }
    }
}

}  // namespace

// A ring without a whole slot would lose every image: it takes no memory.
template <typename T>
void TCircularBufferType<T>::Allocate() {
    if (miCapacity == 0) {
        return;
    }
    mp_allocator->Allocate(mp_buffer, miStride * miCapacity);
    if (mp_buffer == nullptr) {
        return;
    }
    for (uint32_t slot = 0; slot < miCapacity; ++slot) {
        ClearImage(mp_buffer + uint64_t{slot} * miStride, miImageSize);
    }
}

template <typename T>
TCircularBufferType<T>::~TCircularBufferType() {
    if (mp_allocator != nullptr) {
        mp_allocator->Release(mp_buffer);
    }
}

template <typename T>
void TCircularBufferType<T>::Update(uint32_t count) {
    if (mp_buffer == nullptr || mp_listener == nullptr || count == 0) {
        return;
    }
    const uint32_t first = miFramesSeen / miFramesPerImage;
    const uint32_t last = (count - 1) / miFramesPerImage;
    const uint32_t lastFrame = (count - 1) % miFramesPerImage;
    const uint32_t oldest = last >= miCapacity ? last - (miCapacity - 1) : 0;
    const uint32_t wholeImage = miFramesPerImage - 1;
    // 64-bit so that an image number of 2^32 - 1 ends the loop.
    for (uint64_t image = first; image <= last; ++image) {
        const auto number = static_cast<uint32_t>(image);
        if (number < oldest) {
            mp_listener->ImageLost(number, wholeImage);
            continue;
        }
        T* const slot = mp_buffer + uint64_t{number % miCapacity} * miStride;
        mp_listener->ImageAvailable(number, number == last ? lastFrame : wholeImage, slot);
    }
    miFramesSeen = count;
}

template <typename T>
T* TCircularBufferType<T>::GetImagePointer(uint32_t image) const {
    if (mp_buffer == nullptr) {
        return nullptr;
    }
    return mp_buffer + uint64_t{image % miCapacity} * miStride;
}

template class TCircularBufferType<uint16_t>;
template class TCircularBufferType<uint32_t>;
