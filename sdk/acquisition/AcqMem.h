// The acquisition-memory facade of one camera: the head controller's one entry into acquisition
// memory. It owns one manager (through the handle interface), takes and returns the
// configuration as a record, builds before each acquisition one of six store sets, and keeps the
// store handles and circular-buffer proxies through which the head controller and the camera
// device reach the current store and buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "acquisition/AcqMemConfig.h"
#include "acquisition/AcqMemHandle.h"
#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBufferAllocator.h"
#include "acquisition/CircularBufferProxy.h"
#include "acquisition/LegacySpooler.h"

// The manager's current store of pixel type T (null when there is none of that type); the head
// controller reads images through the handle interface's store operations with it.
template <typename T>
struct TAcqMemStoreHandle {
    explicit TAcqMemStoreHandle(TAcquisitionMemoryStore<T>* store) : mp_store(store) {}
    TAcquisitionMemoryStore<T>* const mp_store;
};

class TAcqMem {
public:
    // Creation results.
    static constexpr int32_t kCreated = 0;
    static constexpr int32_t kNoImageMemory = 1;
    static constexpr int32_t kManagerResult2 = 2;
    static constexpr int32_t kNoBufferMemory = 3;
    static constexpr int32_t kSpoolerResult4 = 4;
    static constexpr int32_t kSpoolerResult5 = 5;

    // `allocator` (the camera device; not owned) must outlive the facade.
    explicit TAcqMem(TCircularBufferAllocator* allocator);
    ~TAcqMem();
    TAcqMem(const TAcqMem&) = delete;
    TAcqMem& operator=(const TAcqMem&) = delete;

    TAcqMemConfig GetConfig() const;
    // A file size above 2^32 - 1 is kept as 2^32 - 1.
    void SetConfig(TAcqMemConfig config);

    // Each creation replaces the store handles and proxies (a failed one leaves none) and
    // returns kCreated or why it made no store; `listener` (not owned) is told of every image.
    int32_t CreateFixedStore32(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener,
                               uint32_t** externalImages);
    int32_t CreateFixedStore16(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                               TAcquisitionMemoryStoreListener* listener,
                               uint16_t** externalImages);
    int32_t CreateCircularStore32(uint32_t imageSize, uint32_t framesPerImage,
                                  TAcquisitionMemoryStoreListener* listener);
    int32_t CreateCircularStore16(uint32_t imageSize, uint32_t framesPerImage,
                                  TAcquisitionMemoryStoreListener* listener);
    int32_t CreateSpooledStore32(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                                 const char* fileStem, int32_t filePixelType,
                                 TAcquisitionMemoryStoreListener* listener,
                                 TLegacySpooler<uint32_t>* externalSpooler);
    int32_t CreateSpooledStore16(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                                 const char* fileStem, int32_t filePixelType,
                                 TAcquisitionMemoryStoreListener* listener,
                                 TLegacySpooler<uint16_t>* externalSpooler);

    // Null before the first successful creation and after a failed one.
    TAcqMemStoreHandle<uint32_t>* GetStore32Handle() const { return mp_storeHandle32.get(); }
    TAcqMemStoreHandle<uint16_t>* GetStore16Handle() const { return mp_storeHandle16.get(); }
    // The proxy the camera device counts frames into; null likewise.
    TCircularBuffer* GetCircularBuffer() const { return mp_bufferProxy.get(); }
    // 0 no store, 1 a 32-bit store, 2 a 16-bit store.
    int32_t GetStoreType() const;
    // The acquisition has ended: a spooled series is finished once its queued images are
    // written; always 0.
    int32_t FinishSpooling();
    // Lets go of the store and every spooler it wrote through: afterwards no thread of the
    // acquisition memory touches a spooler it was given. No store is left.
    void ReleaseStores();
    // Images the spooled series' spoolers refused (a full disk, a missing folder): a series
    // with any is a spool error.
    uint32_t GetSpoolWriteFailures() const;

    // Keeps the first device handle of the process for the acquisition-memory debug log, which
    // writes nothing.
    static void DumpToFile(const void* deviceHandle);
    static const void* GetDumpHandle();

private:
    void DropHandles();
    // Renews the handles and proxies after a creation; returns the facade's result.
    int32_t Renew(int32_t handleResult);

    TAcqMemHandle mManagerHandle;
    std::unique_ptr<TAcqMemStoreHandle<uint32_t>> mp_storeHandle32;
    std::unique_ptr<TAcqMemStoreHandle<uint16_t>> mp_storeHandle16;
    std::unique_ptr<TCircularBufferProxy> mp_bufferProxy;
    std::unique_ptr<TCircularBufferTypeProxy<uint32_t>> mp_bufferProxy32;
    std::unique_ptr<TCircularBufferTypeProxy<uint16_t>> mp_bufferProxy16;
};
