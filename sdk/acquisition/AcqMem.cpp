// The acquisition-memory facade of one camera, narrow form: stores are records over a circular
// buffer in the camera device's acquisition memory.
#include "acquisition/AcqMem.h"

#include <algorithm>
#include <limits>

// The ring of image slots in the device's acquisition memory: as many slots of the image's size,
// each rounded up to whole 32-bit words, as the memory holds.
class TAcqMem::TRing final : public TCircularBuffer {
public:
    TRing(TCircularBufferAllocator& allocator, const TAcqMemStoreRecord& store)
        : mAllocator(allocator), mPixels16(store.pixels16), mFramesPerImage(store.framesPerImage) {
        const uint64_t bytesPerPixel = mPixels16 ? 2 : 4;
        const uint64_t slotBytes = (store.pixelsPerImage * bytesPerPixel + 3) / 4 * 4;
        if (slotBytes == 0) {
            return;
        }
        uint32_t sizeMB = 0;
        allocator.GetMemorySizeMB(sizeMB);
        const uint64_t slots = uint64_t{sizeMB} * 1048576 / slotBytes;
        mCapacity = static_cast<uint32_t>(
            std::min<uint64_t>(slots, std::numeric_limits<uint32_t>::max() / slotBytes));
        // A ring without a slot would lose every image.
        if (mCapacity == 0) {
            return;
        }
        const uint64_t slotPixels = slotBytes / bytesPerPixel;
        const auto ringPixels = static_cast<uint32_t>(slotPixels * mCapacity);
        if (mPixels16) {
            Allocate(mBuffer16, ringPixels, slotPixels, store.pixelsPerImage);
        } else {
            Allocate(mBuffer32, ringPixels, slotPixels, store.pixelsPerImage);
        }
    }

    ~TRing() {
        if (mBuffer32 != nullptr) {
            mAllocator.Release(mBuffer32);
        }
        if (mBuffer16 != nullptr) {
            mAllocator.Release(mBuffer16);
        }
    }

    TRing(const TRing&) = delete;
    TRing& operator=(const TRing&) = delete;

    void Update(uint32_t count) override {
        if (IsValid()) {
            mFramesSeen = count;
        }
    }
    bool IsValid() override { return mBuffer32 != nullptr || mBuffer16 != nullptr; }
    void Reset() override { mFramesSeen = 0; }
    uint32_t GetCapacity() override { return mCapacity; }
    uint32_t GetFramesPerImage() override { return mFramesPerImage; }

private:
    // A new ring starts with every image cleared.
    template <typename T>
    void Allocate(T*& buffer, uint32_t ringPixels, uint64_t slotPixels, uint32_t imagePixels) {
        mAllocator.Allocate(buffer, ringPixels);
        if (buffer == nullptr) {
            return;
        }
        for (uint64_t slot = 0; slot < mCapacity; ++slot) {
            std::fill_n(buffer + slot * slotPixels, imagePixels, T{0});
        }
    }

    TCircularBufferAllocator& mAllocator;
    const bool mPixels16;
    const uint32_t mFramesPerImage;
    uint32_t mCapacity = 0;
    uint32_t mFramesSeen = 0;
    uint32_t* mBuffer32 = nullptr;
    uint16_t* mBuffer16 = nullptr;
};

TAcqMem::TAcqMem(TCircularBufferAllocator& allocator) : mAllocator(allocator) {}

TAcqMem::~TAcqMem() = default;

namespace {

TAcqMemStoreRecord StoreRecord(TAcqMemStoreLayout layout, bool pixels16, uint32_t images,
                               uint32_t pixelsPerImage, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener) {
    TAcqMemStoreRecord store;
    store.layout = layout;
    store.pixels16 = pixels16;
    store.images = images;
    store.pixelsPerImage = pixelsPerImage;
    store.framesPerImage = framesPerImage;
    store.listener = listener;
    return store;
}

TAcqMemStoreRecord SpooledStoreRecord(bool pixels16, uint32_t images, uint32_t pixelsPerImage,
                                      uint32_t framesPerImage, const char* spoolStem,
                                      int32_t filePixelType,
                                      TAcquisitionMemoryStoreListener* listener,
                                      bool externalSpooler) {
    TAcqMemStoreRecord store = StoreRecord(TAcqMemStoreLayout::Spooled, pixels16, images,
                                           pixelsPerImage, framesPerImage, listener);
    store.spoolStem = spoolStem != nullptr ? spoolStem : "";
    store.filePixelType = filePixelType;
    store.externalSpooler = externalSpooler;
    return store;
}

}  // namespace

int32_t TAcqMem::CreateFixedStore32(uint32_t images, uint32_t pixelsPerImage,
                                    uint32_t framesPerImage,
                                    TAcquisitionMemoryStoreListener* listener,
                                    uint32_t** /*externalImages*/) {
    return Create(StoreRecord(TAcqMemStoreLayout::Fixed, false, images, pixelsPerImage,
                              framesPerImage, listener));
}

int32_t TAcqMem::CreateFixedStore16(uint32_t images, uint32_t pixelsPerImage,
                                    uint32_t framesPerImage,
                                    TAcquisitionMemoryStoreListener* listener,
                                    uint16_t** /*externalImages*/) {
    return Create(StoreRecord(TAcqMemStoreLayout::Fixed, true, images, pixelsPerImage,
                              framesPerImage, listener));
}

int32_t TAcqMem::CreateCircularStore32(uint32_t pixelsPerImage, uint32_t framesPerImage,
                                       TAcquisitionMemoryStoreListener* listener) {
    return Create(StoreRecord(TAcqMemStoreLayout::Circular, false, 0, pixelsPerImage,
                              framesPerImage, listener));
}

int32_t TAcqMem::CreateCircularStore16(uint32_t pixelsPerImage, uint32_t framesPerImage,
                                       TAcquisitionMemoryStoreListener* listener) {
    return Create(StoreRecord(TAcqMemStoreLayout::Circular, true, 0, pixelsPerImage, framesPerImage,
                              listener));
}

int32_t TAcqMem::CreateSpooledStore32(uint32_t images, uint32_t pixelsPerImage,
                                      uint32_t framesPerImage, const char* spoolStem,
                                      int32_t filePixelType,
                                      TAcquisitionMemoryStoreListener* listener,
                                      TLegacySpooler<uint32_t>* externalSpooler) {
    return Create(SpooledStoreRecord(false, images, pixelsPerImage, framesPerImage, spoolStem,
                                     filePixelType, listener, externalSpooler != nullptr));
}

int32_t TAcqMem::CreateSpooledStore16(uint32_t images, uint32_t pixelsPerImage,
                                      uint32_t framesPerImage, const char* spoolStem,
                                      int32_t filePixelType,
                                      TAcquisitionMemoryStoreListener* listener,
                                      TLegacySpooler<uint16_t>* externalSpooler) {
    return Create(SpooledStoreRecord(true, images, pixelsPerImage, framesPerImage, spoolStem,
                                     filePixelType, listener, externalSpooler != nullptr));
}

// The old ring goes first: it holds the device memory the new one is made in.
int32_t TAcqMem::Create(const TAcqMemStoreRecord& store) {
    mRing.reset();
    mStore.reset();
    auto ring = std::make_unique<TRing>(mAllocator, store);
    if (!ring->IsValid()) {
        return kNoBufferMemory;
    }
    mRing = std::move(ring);
    mStore = store;
    return kCreated;
}

TCircularBuffer* TAcqMem::GetCircularBuffer() const {
    return mRing.get();
}

int32_t TAcqMem::GetStoreType() const {
    if (!mStore) {
        return 0;
    }
    return mStore->pixels16 ? 2 : 1;
}

int32_t TAcqMem::FinishSpooling() {
    return 0;
}
