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

class TAcqMemManager {
public:
    // Creation results.
    static constexpr int32_t kCreated = 0;
    static constexpr int32_t kNoImageMemory = 1;
    static constexpr int32_t kNoBufferMemory = 3;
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
    // Spooled series keep their images in the ring, read in place while they last; no files are
    // written yet.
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
    // The series has ended; 0.
    int32_t FinishSpooling() { return 0; }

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

        void Release();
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
    // Wraps the new store in a filter decorator when the configuration asks for one.
    template <typename T>
    void DecorateStore();
    template <typename T>
    int32_t BuildBuffer(uint32_t imageSize, uint32_t framesPerImage);
    template <typename T>
    int32_t Finish(int32_t kind, int32_t result);

    TAcqMemConfig mConfig;
    int32_t miStoreKind = -1;
    TCircularBufferAllocator* mp_circularBufferAllocator;
    StoreSet<uint32_t> mSet32;
    StoreSet<uint16_t> mSet16;
    TAcquisitionMemoryStoreListener* mp_currentListener = nullptr;
    bool mbConfigChanged = true;
};
