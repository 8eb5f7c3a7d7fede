// The acquisition-memory manager of one camera: the configuration and, for 32-bit or 16-bit
// pixels, the current store set (store allocator, store, optional filter decorator, circular
// buffer), built before each acquisition and reused while nothing changed. It owns everything it
// builds.
#pragma once

#include <cstdint>
#include <memory>

#include "acquisition/AcqMemConfig.h"
#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/AcquisitionMemoryStoreAllocator.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBufferAllocator.h"
#include "acquisition/CircularBufferType.h"
#include "acquisition/LegacySpooler.h"
#include "acquisition/SpoolCompressor.h"
#include "acquisition/SpooledFilesMetadata.h"
#include "acquisition/SpoolerDispatch.h"

class TAcqMemManager {
public:
    // Creation results.
    static constexpr int32_t kCreated = 0;
    static constexpr int32_t kNoImageMemory = 1;
    static constexpr int32_t kNoBufferMemory = 3;
    static constexpr int32_t kSpoolRefused = 4;
    static constexpr int32_t kNoSpoolMetadata = 5;
    // Store kinds.
    static constexpr int32_t kFixedStore = 0;
    static constexpr int32_t kCircularStore = 2;
    static constexpr int32_t kSpooledStore = 3;

    // `circularBufferAllocator` (not owned) outlives the manager.
    explicit TAcqMemManager(TCircularBufferAllocator* circularBufferAllocator);
    ~TAcqMemManager();
    TAcqMemManager(const TAcqMemManager&) = delete;
    TAcqMemManager& operator=(const TAcqMemManager&) = delete;

    TAcqMemConfig GetConfig() const { return mConfig; }
    // A configuration that differs makes the next store creation rebuild.
    void SetConfig(const TAcqMemConfig& config);
    bool IsConfigChanged() const { return mbConfigChanged; }

    // Each creation reuses the current set when nothing it depends on changed (resetting store
    // and buffer), else releases it and builds a new one; a failed build leaves none. Results:
    // kCreated, kNoImageMemory (fixed stores), kNoBufferMemory. Only while no acquisition runs.
    int32_t CreateFixedStore32(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener,
                               uint32_t** externalImages);
    int32_t CreateFixedStore16(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener,
                               uint16_t** externalImages);
    int32_t CreateCircularStore32(uint32_t imageSize, uint32_t framesPerImage,
                                  TAcquisitionMemoryStoreListener* listener);
    int32_t CreateCircularStore16(uint32_t imageSize, uint32_t framesPerImage,
                                  TAcquisitionMemoryStoreListener* listener);
    // A spooled chain (Compression, MultiImageFiles and the file pixel type code choose it; an
    // external spooler replaces the files): kCreated, kNoBufferMemory, kSpoolRefused (32-bit
    // only, miReserved 1 or 2), kNoSpoolMetadata.
    int32_t CreateSpooledStore32(uint32_t numberOfImages, uint32_t imageSize,
                                 uint32_t framesPerImage, const char* fileStem,
                                 int32_t filePixelType, TAcquisitionMemoryStoreListener* listener,
                                 TLegacySpooler<uint32_t>* externalSpooler);
    int32_t CreateSpooledStore16(uint32_t numberOfImages, uint32_t imageSize,
                                 uint32_t framesPerImage, const char* fileStem,
                                 int32_t filePixelType, TAcquisitionMemoryStoreListener* listener,
                                 TLegacySpooler<uint16_t>* externalSpooler);

    // Destroys the current set of both pixel widths; 0.
    int32_t ReleaseCurrentObjects();
    // 0 no store, 1 a 32-bit store, 2 a 16-bit store.
    int32_t GetPixelType() const;
    // The series has ended: the outermost spooler of the chain finishes (waiting for its
    // dispatch thread); 0.
    int32_t FinishSpooling();
    // Images the spoolers refused since the current chain was built or reset.
    uint32_t GetSpoolWriteFailures() const;
    // Fills the metadata of a multi-image series; pixel encoding 1 (16-bit) or 2 (32-bit).
    int32_t SetUpSpoolMetadata(int32_t pixelEncoding);
    TSpooledFilesMetadata* GetSpooledFilesMetadata() const { return mp_spooledFilesMetadata.get(); }

    // The store the circular buffer announces to (the decorator when one wraps the store).
    TAcquisitionMemoryStore<uint32_t>* GetStore32() const { return mSet32.store.get(); }
    TAcquisitionMemoryStore<uint16_t>* GetStore16() const { return mSet16.store.get(); }
    // The 16-bit buffer when there is one, else the 32-bit one.
    TCircularBuffer* GetCircularBuffer() const;
    TCircularBufferType<uint32_t>* GetCircularBuffer32() const { return mSet32.buffer.get(); }
    TCircularBufferType<uint16_t>* GetCircularBuffer16() const { return mSet16.buffer.get(); }

private:
    // The objects behind one store of pixel type T. Destroyed buffer first, then the store, the
    // wrapped store and the allocator.
    template <typename T>
    struct StoreSet {
        std::unique_ptr<TAcquisitionMemoryStoreAllocator<T>> allocator;
        std::unique_ptr<TAcquisitionMemoryStore<T>> innerStore;
        std::unique_ptr<TAcquisitionMemoryStore<T>> store;
        std::unique_ptr<TCircularBufferType<T>> buffer;
        bool externalImages = false;
        // The spooled chain: the store writes to the compressor or the dispatch, the dispatch
        // to `spooler` (one of the owned spoolers or an external one).
        std::unique_ptr<TSpoolerDispatch<T>> dispatch;
        std::unique_ptr<TSpoolCompressor<T>> compressor;
        std::unique_ptr<TLegacySpooler<T>> ownSpooler;
        std::unique_ptr<TLegacySpooler<T>> multiSpooler;
        TLegacySpooler<T>* spooler = nullptr;

        // The objects the ring and the producer use; the spooling stages stay.
        void ReleaseStore();
        void ReleaseSpoolers();
    };

    template <typename T>
    StoreSet<T>& Set();
    template <typename T>
    int32_t CreateFixedStore(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                             TAcquisitionMemoryStoreListener* listener, T** externalImages);
    template <typename T>
    int32_t BuildFixedStore(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                            TAcquisitionMemoryStoreListener* listener, T** externalImages);
    template <typename T>
    int32_t CreateRingStore(int32_t kind, uint32_t imageSize, uint32_t framesPerImage,
                            TAcquisitionMemoryStoreListener* listener);
    template <typename T>
    int32_t BuildRingStore(uint32_t imageSize, uint32_t framesPerImage,
                           TAcquisitionMemoryStoreListener* listener);
    // The frame's reuse test common to every kind.
    template <typename T>
    bool MayReuse(int32_t kind, uint32_t framesPerImage, TAcquisitionMemoryStoreListener* listener);
    template <typename T>
    void ResetCurrent();
    void StartRebuild(TAcquisitionMemoryStoreListener* listener);
    // Wraps the new store in a filter decorator when the configuration asks for one; the
    // decorator completes images by the circular buffer's `framesPerImage`.
    template <typename T>
    void DecorateStore(uint32_t framesPerImage);
    template <typename T>
    int32_t BuildBuffer(uint32_t imageSize, uint32_t framesPerImage);
    template <typename T>
    int32_t Finish(int32_t kind, int32_t result);
    template <typename T>
    TSpoolerDispatchThread<T>* DispatchThread();
    template <typename T>
    bool MayKeepSpooledChain(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                             const char* fileStem, TAcquisitionMemoryStoreListener* listener,
                             TLegacySpooler<T>* externalSpooler);
    template <typename T>
    int32_t CreateSpooledStore(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                               const char* fileStem, int32_t filePixelType,
                               TAcquisitionMemoryStoreListener* listener,
                               TLegacySpooler<T>* externalSpooler);
    template <typename T>
    int32_t BuildSpooledStore(uint32_t numberOfImages, uint32_t imageSize, uint32_t framesPerImage,
                              const char* fileStem, int32_t filePixelType,
                              TAcquisitionMemoryStoreListener* listener,
                              TLegacySpooler<T>* externalSpooler);
    // The spooler over which the uncompressed dispatch writes.
    template <typename T>
    TLegacySpooler<T>* BuildFileSpooler(const char* fileStem, int32_t filePixelType,
                                        uint32_t numberOfImages, int32_t& result);
    int32_t BuildByteSpooler(const char* fileStem, uint32_t numberOfImages, int32_t pixelEncoding);

    TAcqMemConfig mConfig;
    int32_t miStoreKind = -1;
    TCircularBufferAllocator* mp_circularBufferAllocator;
    StoreSet<uint32_t> mSet32;
    StoreSet<uint16_t> mSet16;
    TAcquisitionMemoryStoreListener* mp_currentListener = nullptr;
    bool mbConfigChanged = true;
    bool mbOwnsSpoolers = true;
    int32_t miCompressedQueueLength = 50;
    // The compressed stage, serving both widths.
    std::unique_ptr<TSpoolerDispatch<uint8_t>> mp_dispatchSpooler8;
    std::unique_ptr<TLegacySpooler<uint8_t>> mp_spooler8;
    std::unique_ptr<TLegacySpooler<uint8_t>> mp_multiSpooler8;
    std::unique_ptr<TSpooledFilesMetadata> mp_spooledFilesMetadata;
    // Last members: destroyed first, once no chain is left to use them.
    std::unique_ptr<TSpoolerDispatchThread<uint32_t>> mp_dispatchThread32;
    std::unique_ptr<TSpoolerDispatchThread<uint16_t>> mp_dispatchThread16;
    std::unique_ptr<TSpoolerDispatchThread<uint8_t>> mp_dispatchThread8;
};
