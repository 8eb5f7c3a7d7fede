// The spool compressor.
#include "acquisition/SpoolCompressor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Marks the written or read image as empty. It equals 0 - 1 in 32 bits, so a search for the
// predecessor of image 0 would match an empty buffer.
constexpr uint32_t kNoImage = 0xFFFFFFFFu;

template <typename T>
void CopyImage(T* to, const T* from, uint32_t pixels) {
    // Nested reads decode straight into the read image, so source and target can be one buffer,
    // which memcpy does not allow.
    if (to != from) {
        std::memcpy(to, from, sizeof(T) * pixels);
    }
}

}  // namespace

template <typename T>
TSpoolCompressor<T>::TSpoolCompressor(TLegacySpooler<uint8_t>* inner, uint32_t pixelsPerImage,
                                      uint32_t ringSize)
    : miPixels(pixelsPerImage),
      miRingSize(std::max(ringSize, 1u)),
      mp_inner(inner),
      mCodec(pixelsPerImage) {
    // Sizes and capacities are passed on in 32 bits, so an image whose worst case does not fit
    // them is refused at construction.
    const uint64_t worstCase = mCodec.GetMaxCompressedSize();
    if (worstCase > std::numeric_limits<uint32_t>::max()) {
        throw std::bad_alloc();
    }
    miWorstCase = static_cast<uint32_t>(worstCase);
    mp_writtenImage = std::make_unique<T[]>(miPixels);
    mp_readImage = std::make_unique<T[]>(miPixels);
    mp_readBuffer = std::make_unique_for_overwrite<uint8_t[]>(miWorstCase);
    for (uint32_t k = 0; k < miRingSize; ++k) {
        mp_ring.push_back(std::make_unique_for_overwrite<uint8_t[]>(miWorstCase));
    }
}

template <typename T>
typename TSpoolCompressor<T>::Coding TSpoolCompressor<T>::CodingOf(uint32_t index) const {
    if (!mStored.Contains(index)) {
        return kNotStored;
    }
    return mDifferences.Contains(index) ? kDifference : kKey;
}

template <typename T>
bool TSpoolCompressor<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    std::lock_guard lock(mMutex);
    if (pixels != miPixels || data == nullptr) {
        return false;
    }
    const T* predecessor = nullptr;
    // Images 0, 8, 16 and so on are key images, which limits a chain of differences to seven.
    // Another image also becomes a key image when its predecessor is neither the last written nor
    // the last read one.
    if (index % miKeyInterval != 0 && index != 0) {
        if (miWrittenIndex == index - 1) {
            predecessor = mp_writtenImage.get();
        } else if (miReadIndex == index - 1) {
            predecessor = mp_readImage.get();
        }
    }
    uint8_t* const buffer = mp_ring[miRingPosition].get();
    const uint32_t bytes = mCodec.Encode(data, pixels, buffer, miWorstCase, predecessor);
    // Moves on even when the write fails, so the next image goes to the next buffer. The
    // constructor raises the ring size to at least 1, which keeps the modulo valid.
    miRingPosition = (miRingPosition + 1) % miRingSize;
    // Until the inner write is known good, the image counts as not stored.
    mStored.Erase(index);
    mDifferences.Erase(index);
    if (bytes == 0 || !mp_inner->WriteImage(index, buffer, bytes)) {
        return false;
    }
    mStored.Insert(index);
    if (predecessor != nullptr) {
        mDifferences.Insert(index);
    }
    // Only a stored image may serve as predecessor. After a failed write the old image and index
    // stay, so the next index does not match them.
    std::memcpy(mp_writtenImage.get(), data, sizeof(T) * miPixels);
    miWrittenIndex = index;
    return true;
}

template <typename T>
bool TSpoolCompressor<T>::GetImageFileSize(uint32_t /*index*/, uint32_t& size) {
    // The size is the pixel count of the decoded image, not the length of its coded block.
    size = miPixels;
    return true;
}

template <typename T>
bool TSpoolCompressor<T>::ReadImage(uint32_t index, T* data, uint32_t /*pixels*/) {
    if (data == nullptr) {
        return false;
    }
    std::lock_guard lock(mMutex);
    return ReadLocked(index, data);
}

template <typename T>
bool TSpoolCompressor<T>::ReadLocked(uint32_t index, T* data) {
    // Also turns away index 0xFFFFFFFF, which would otherwise match an empty buffer below: no
    // 32-bit count exceeds it.
    if (index >= mp_inner->GetNumberOfImages()) {
        return false;
    }
    if (index == miWrittenIndex) {
        CopyImage(data, mp_writtenImage.get(), miPixels);
        return true;
    }
    if (index == miReadIndex) {
        CopyImage(data, mp_readImage.get(), miPixels);
        return true;
    }
    const Coding coding = CodingOf(index);
    if (coding == kNotStored || !mp_inner->IsImageSpooled(index)) {
        return false;
    }
    // Calls itself back to the nearest image at hand or the key image. With nothing at hand,
    // difference-coded image 11 asks for 10, 9 and 8, then 9, 10 and 11 are decoded in turn.
    if (coding == kDifference && miReadIndex != index - 1) {
        // The predecessor lands in the read image.
        if (!ReadLocked(index - 1, mp_readImage.get())) {
            return false;
        }
        // Needed because the nested call may have copied the written image, a path that leaves
        // `miReadIndex` unchanged.
        miReadIndex = index - 1;
    }
    uint32_t stored = 0;
    if (!mp_inner->GetImageFileSize(index, stored) || stored > miWorstCase) {
        // The worst case serves as the upper bound when the inner spooler gives no usable size;
        // Decode stops after the last pixel and ignores what follows.
        stored = miWorstCase;
    }
    if (!mp_inner->ReadImage(index, mp_readBuffer.get(), miWorstCase)) {
        return false;
    }
    const T* const predecessor = coding == kDifference ? mp_readImage.get() : nullptr;
    // Decoding into the read image (a successor's predecessor) overwrites it as it goes: should
    // the bytes be damaged, it holds no image any more.
    if (data == mp_readImage.get()) {
        miReadIndex = kNoImage;
    }
    if (!mCodec.Decode(data, miPixels, mp_readBuffer.get(), stored, predecessor)) {
        return false;
    }
    // Kept for reading in order: the next image then needs a single decode instead of the whole
    // chain.
    CopyImage(mp_readImage.get(), data, miPixels);
    miReadIndex = index;
    return true;
}

template <typename T>
void TSpoolCompressor<T>::Reset() {
    {
        std::lock_guard lock(mMutex);
        miWrittenIndex = kNoImage;
        miReadIndex = kNoImage;
        mStored.Clear();
        mDifferences.Clear();
    }
    // By now both sets and both images are forgotten, so a read arriving before the inner reset
    // finds nothing until a new image is written.
    mp_inner->Reset();
}

template class TSpoolCompressor<uint16_t>;
template class TSpoolCompressor<uint32_t>;
