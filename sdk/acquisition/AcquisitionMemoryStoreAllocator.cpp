// The internal store allocator's block layout and heap blocks.
#include "acquisition/AcquisitionMemoryStoreAllocator.h"

#include <algorithm>
#include <limits>
#include <new>

// Maps zero-based image numbers onto equally sized heap blocks, so small images share a block and
// large ones get a block each. The layout is fixed at construction; the memory comes only with
// Allocate, and GetImage answers null until then. Release empties the block table and clears the
// flag, after which Allocate can run again with the same layout.
template <typename T>
TInternalAcquisitionMemoryStoreAllocator<T>::TInternalAcquisitionMemoryStoreAllocator(
    uint32_t imageSize, uint32_t numberOfImages)
    : miImageSize(imageSize),
      miPixelsPerBlock(imageSize),
      miNumberOfBlocks(numberOfImages),
      miNumberOfImages(numberOfImages) {
    CalculateBlockLayout();
}

template <typename T>
void TInternalAcquisitionMemoryStoreAllocator<T>::CalculateBlockLayout() {
    const uint64_t bytesPerImage = uint64_t{miImageSize} * sizeof(T);
    if (bytesPerImage == 0 || bytesPerImage > std::numeric_limits<uint32_t>::max()) {
        mbLayoutValid = false;
        return;
    }
    if (bytesPerImage >= kBlockBytes) {
        // The constructor's defaults already describe this case: one image per block, as many
        // blocks as images.
        return;
    }
    // A block holds no more images than the series has: a series of one small image (a
    // calibration's binned frame) takes that image's memory, not half a mebibyte, each time its
    // store is made anew.
    miImagesPerBlock = static_cast<uint32_t>(std::min<uint64_t>(
        (kBlockBytes + bytesPerImage - 1) / bytesPerImage, std::max(miNumberOfImages, 1u)));
    // With 60 images of 10000 16-bit pixels (20000 bytes), a block takes 27 images, so 60 / 27
    // leaves 6 over and 3 blocks are needed.
    miNumberOfBlocks =
        miNumberOfImages / miImagesPerBlock + (miNumberOfImages % miImagesPerBlock != 0 ? 1 : 0);
    miPixelsPerBlock = miImagesPerBlock * miImageSize;
}

template <typename T>
bool TInternalAcquisitionMemoryStoreAllocator<T>::Allocate() {
    if (mbAllocated) {
        return true;
    }
    if (!mbLayoutValid) {
        return false;
    }
    mp_blocks.clear();
    mp_blocks.resize(miNumberOfBlocks);
    for (auto& block : mp_blocks) {
        block.reset(new (std::nothrow) T[miPixelsPerBlock]);
        if (!block) {
            FreeBlocks();
            return false;
        }
    }
    mbAllocated = true;
    return true;
}

template <typename T>
void TInternalAcquisitionMemoryStoreAllocator<T>::FreeBlocks() {
    // Swapping with an empty vector also frees the table itself, which clear() would keep as
    // capacity.
    std::vector<std::unique_ptr<T[]>>().swap(mp_blocks);
}

template <typename T>
void TInternalAcquisitionMemoryStoreAllocator<T>::Release() {
    FreeBlocks();
    mbAllocated = false;
}

template <typename T>
T* TInternalAcquisitionMemoryStoreAllocator<T>::GetImage(uint32_t image) {
    if (!mbAllocated || image >= miNumberOfImages) {
        return nullptr;
    }
    // In that layout image 30 is the fourth of block 1, 30000 pixels in.
    return mp_blocks[image / miImagesPerBlock].get() +
           uint64_t{image % miImagesPerBlock} * miImageSize;
}

template class TInternalAcquisitionMemoryStoreAllocator<uint16_t>;
template class TInternalAcquisitionMemoryStoreAllocator<uint32_t>;
