// The acquisition-memory facade of one camera: before each acquisition the head controller has it
// build the store the acquisition's images go to (kept in memory, in a ring, or spooled to disk),
// and the camera device counts its frames into the store's circular buffer.
//
// This is the facade's narrow form: a store is the record of what was asked for together with
// its circular buffer, sized from the camera device's acquisition memory. The stores do not keep
// pixels yet, and a spooled store writes no files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBuffer.h"
#include "device/CircularBufferAllocator.h"

// An image-file spooler that a spooled store writes through (pixel type T).
template <typename T>
class TLegacySpooler;

// How a store keeps its images.
enum class TAcqMemStoreLayout { Fixed, Circular, Spooled };

// What the current store was built with.
struct TAcqMemStoreRecord {
    TAcqMemStoreLayout layout = TAcqMemStoreLayout::Fixed;
    bool pixels16 = false;
    uint32_t images = 0;  // 0 for a circular store: it holds what its buffer holds
    uint32_t pixelsPerImage = 0;
    uint32_t framesPerImage = 0;
    std::string spoolStem;
    // Spooled stores: 1 files of 32-bit pixels, 2 files of 16-bit pixels, 0 the external
    // spooler's own files.
    int32_t filePixelType = 0;
    bool externalSpooler = false;
    TAcquisitionMemoryStoreListener* listener = nullptr;
};

class TAcqMem {
public:
    // Creation results.
    static constexpr int32_t kCreated = 0;
    static constexpr int32_t kNoImageMemory = 1;
    static constexpr int32_t kNoBufferMemory = 3;

    // `allocator` (not owned) must outlive the facade.
    explicit TAcqMem(TCircularBufferAllocator& allocator);
    ~TAcqMem();
    TAcqMem(const TAcqMem&) = delete;
    TAcqMem& operator=(const TAcqMem&) = delete;

    // Each creation replaces the current store (a failed one leaves none) and returns kCreated
    // or why it made none. `listener` (not owned) is told of every stored image.
    int32_t CreateFixedStore32(uint32_t images, uint32_t pixelsPerImage, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener,
                               uint32_t** externalImages);
    int32_t CreateFixedStore16(uint32_t images, uint32_t pixelsPerImage, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener,
                               uint16_t** externalImages);
    int32_t CreateCircularStore32(uint32_t pixelsPerImage, uint32_t framesPerImage,
                                  TAcquisitionMemoryStoreListener* listener);
    int32_t CreateCircularStore16(uint32_t pixelsPerImage, uint32_t framesPerImage,
                                  TAcquisitionMemoryStoreListener* listener);
    int32_t CreateSpooledStore32(uint32_t images, uint32_t pixelsPerImage, uint32_t framesPerImage,
                                 const char* spoolStem, int32_t filePixelType,
                                 TAcquisitionMemoryStoreListener* listener,
                                 TLegacySpooler<uint32_t>* externalSpooler);
    int32_t CreateSpooledStore16(uint32_t images, uint32_t pixelsPerImage, uint32_t framesPerImage,
                                 const char* spoolStem, int32_t filePixelType,
                                 TAcquisitionMemoryStoreListener* listener,
                                 TLegacySpooler<uint16_t>* externalSpooler);

    // The current store's circular buffer, or null when there is no store.
    TCircularBuffer* GetCircularBuffer() const;
    // 0 no store, 1 a 32-bit store, 2 a 16-bit store.
    int32_t GetStoreType() const;
    // What the current store was built with, when there is one.
    const std::optional<TAcqMemStoreRecord>& GetStore() const { return mStore; }
    // The acquisition has ended: the current store finishes what it spools. Always 0.
    int32_t FinishSpooling();

    // Where the stores take their pixel memory from.
    TCircularBufferAllocator& GetAllocator() const { return mAllocator; }

private:
    class TRing;

    int32_t Create(const TAcqMemStoreRecord& store);

    TCircularBufferAllocator& mAllocator;
    std::optional<TAcqMemStoreRecord> mStore;
    std::unique_ptr<TRing> mRing;
};
