// Store allocators: the image memory of a fixed store, a fixed number of images of a fixed size
// reached by zero-based number. The internal one takes it from the heap in blocks of about
// 512 KiB; the external one wraps a table of image pointers its caller owns.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

template <typename T>
class TAcquisitionMemoryStoreAllocator {
public:
    virtual ~TAcquisitionMemoryStoreAllocator() {}
    // Obtains the memory; true when it is there.
    virtual bool Allocate() = 0;
    virtual void Release() = 0;
    virtual bool IsAllocated() = 0;
    // The image's first pixel, or null for an image past the capacity or without memory.
    virtual T* GetImage(uint32_t image) = 0;
    virtual uint32_t GetImageSize() = 0;
    virtual uint32_t GetCapacity() = 0;
};

template <typename T>
class TInternalAcquisitionMemoryStoreAllocator final : public TAcquisitionMemoryStoreAllocator<T> {
public:
    // Blocks of at least this many bytes of images, or of one image when it is larger, or of all
    // the images when they take less.
    static constexpr uint32_t kBlockBytes = 512 * 1024 - 8;

    // No memory yet. An image size of 0, or an image of more than 2^32 - 1 bytes, can never be
    // allocated.
    TInternalAcquisitionMemoryStoreAllocator(uint32_t imageSize, uint32_t numberOfImages);
    ~TInternalAcquisitionMemoryStoreAllocator() override { Release(); }
    TInternalAcquisitionMemoryStoreAllocator(const TInternalAcquisitionMemoryStoreAllocator&) =
        delete;
    TInternalAcquisitionMemoryStoreAllocator& operator=(
        const TInternalAcquisitionMemoryStoreAllocator&) = delete;

    // Takes every block (once); a failed block gives back those taken and returns false. The
    // standard out-of-memory exception of the block table passes to the caller.
    bool Allocate() override;
    void Release() override;
    bool IsAllocated() override { return mbAllocated; }
    T* GetImage(uint32_t image) override;
    uint32_t GetImageSize() override { return miImageSize; }
    uint32_t GetCapacity() override { return miNumberOfImages; }

    uint32_t GetImagesPerBlock() const { return miImagesPerBlock; }
    uint32_t GetNumberOfBlocks() const { return miNumberOfBlocks; }

private:
    void CalculateBlockLayout();
    void FreeBlocks();

    std::vector<std::unique_ptr<T[]>> mp_blocks;
    bool mbAllocated = false;
    bool mbLayoutValid = true;
    uint32_t miImageSize;
    uint32_t miPixelsPerBlock;
    uint32_t miImagesPerBlock = 1;
    uint32_t miNumberOfBlocks;
    uint32_t miNumberOfImages;
};

template <typename T>
class TExternalAcquisitionMemoryStoreAllocator final : public TAcquisitionMemoryStoreAllocator<T> {
public:
    // `images` (not owned; null allowed) holds `numberOfImages` pointers that stay valid and in
    // place while the allocator and its store exist.
    TExternalAcquisitionMemoryStoreAllocator(uint32_t imageSize, uint32_t numberOfImages,
                                             T** images)
        : mp_images(images), miImageSize(imageSize), miNumberOfImages(numberOfImages) {}

    bool Allocate() override { return true; }
    void Release() override {}
    bool IsAllocated() override { return mp_images != nullptr; }
    T* GetImage(uint32_t image) override {
        return mp_images != nullptr && image < miNumberOfImages ? mp_images[image] : nullptr;
    }
    uint32_t GetImageSize() override { return miImageSize; }
    uint32_t GetCapacity() override { return miNumberOfImages; }

private:
    T** mp_images;
    uint32_t miImageSize;
    uint32_t miNumberOfImages;
};

extern template class TInternalAcquisitionMemoryStoreAllocator<uint16_t>;
extern template class TInternalAcquisitionMemoryStoreAllocator<uint32_t>;
