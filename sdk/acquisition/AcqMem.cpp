// The acquisition-memory facade: store creations through the handle interface and the renewal
// of the handles and proxies after each.
#include "acquisition/AcqMem.h"

#include <atomic>

namespace {

// Every non-zero result of the handle interface stays non-zero.
int32_t FacadeResult(int32_t handleResult) {
    // A code with no case of its own passes through unchanged, so a caller can receive a value
    // outside the six constants of TAcqMem and should test against kCreated rather than list the
    // failures.
    switch (handleResult) {
        case kAcqMemCreated:
            return TAcqMem::kCreated;
        case kAcqMemNoImageMemory:
            return TAcqMem::kNoImageMemory;
        case kAcqMemManagerResult2:
            return TAcqMem::kManagerResult2;
        case kAcqMemNoBufferMemory:
            return TAcqMem::kNoBufferMemory;
        case kAcqMemManagerResult4:
            return TAcqMem::kSpoolerResult4;
        case kAcqMemManagerResult5:
            return TAcqMem::kSpoolerResult5;
        default:
            return handleResult;
    }
}

// One slot for the whole process, shared by the facades of all cameras; null means that no handle
// has been kept yet.
std::atomic<const void*> gDumpHandle{nullptr};

}  // namespace

// Only the manager exists after construction: the store handles and proxies start out null and are
// first filled by a creation that succeeds.
TAcqMem::TAcqMem(TCircularBufferAllocator* allocator)
    : mManagerHandle(AcqMemCreate(&TAcqMemClientDispatch, allocator)) {}

TAcqMem::~TAcqMem() {
    // Members are destroyed only after this body has run, which would be after the manager is
    // gone, so what points into it is let go by hand first.
    mp_bufferProxy32.reset();
    mp_bufferProxy16.reset();
    mp_bufferProxy.reset();
    mp_storeHandle16.reset();
    mp_storeHandle32.reset();
    AcqMemDestroy(mManagerHandle);
}

TAcqMemConfig TAcqMem::GetConfig() const {
    TAcqMemConfigExchange exchange;
    AcqMemGetConfig(mManagerHandle, exchange);
    return FromExchange(exchange);
}

// Touches no handle or proxy: those of the current store stay as they are until the next creation
// or release.
void TAcqMem::SetConfig(TAcqMemConfig config) {
    AcqMemSetConfig(mManagerHandle, ToExchange(config));
}

// The manager is about to release or reset what they point into.
void TAcqMem::DropHandles() {
    // Resetting an empty pointer does nothing, so this may run before the first creation or twice
    // in a row.
    mp_storeHandle16.reset();
    mp_storeHandle32.reset();
    mp_bufferProxy32.reset();
    mp_bufferProxy16.reset();
    mp_bufferProxy.reset();
}

// Relies on DropHandles having run before the creation: on a failure it returns early and the
// pointers simply stay null. With kAcqMemNoImageMemory, for example, the caller gets 1 and every
// getter returns null.
int32_t TAcqMem::Renew(int32_t handleResult) {
    if (handleResult != kAcqMemCreated) {
        return FacadeResult(handleResult);
    }
    // Both widths are wrapped whichever was created. After a 16-bit creation GetStore32Handle() is
    // therefore not null, but the mp_store in it is; test mp_store or GetStoreType() to learn the
    // width.
    mp_storeHandle32 =
        std::make_unique<TAcqMemStoreHandle<uint32_t>>(AcqMemGetStore32(mManagerHandle));
    mp_storeHandle16 =
        std::make_unique<TAcqMemStoreHandle<uint16_t>>(AcqMemGetStore16(mManagerHandle));
    mp_bufferProxy =
        std::make_unique<TCircularBufferProxy>(AcqMemGetCircularBuffer(mManagerHandle));
    mp_bufferProxy16 = std::make_unique<TCircularBufferTypeProxy<uint16_t>>(
        AcqMemGetCircularBuffer16(mManagerHandle));
    mp_bufferProxy32 = std::make_unique<TCircularBufferTypeProxy<uint32_t>>(
        AcqMemGetCircularBuffer32(mManagerHandle));
    return kCreated;
}

int32_t TAcqMem::CreateFixedStore32(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                                    TAcquisitionMemoryStoreListener* listener,
                                    uint32_t** externalImages) {
    // Must come before the creation call, which replaces the store the old handles refer to.
    // Pointers a caller took earlier from the getters dangle from here on, even if the creation
    // then fails.
    DropHandles();
    return Renew(AcqMemCreateFixedStore32(mManagerHandle, images, imageSize, framesPerImage,
                                          listener, externalImages));
}

int32_t TAcqMem::CreateFixedStore16(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                                    TAcquisitionMemoryStoreListener* listener,
                                    uint16_t** externalImages) {
    DropHandles();
    return Renew(AcqMemCreateFixedStore16(mManagerHandle, images, imageSize, framesPerImage,
                                          listener, externalImages));
}

// Unlike the fixed and spooled creations, this one takes no image count.
int32_t TAcqMem::CreateCircularStore32(uint32_t imageSize, uint32_t framesPerImage,
                                       TAcquisitionMemoryStoreListener* listener) {
    DropHandles();
    return Renew(AcqMemCreateCircularStore32(mManagerHandle, imageSize, framesPerImage, listener));
}

int32_t TAcqMem::CreateCircularStore16(uint32_t imageSize, uint32_t framesPerImage,
                                       TAcquisitionMemoryStoreListener* listener) {
    DropHandles();
    return Renew(AcqMemCreateCircularStore16(mManagerHandle, imageSize, framesPerImage, listener));
}

int32_t TAcqMem::CreateSpooledStore32(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                                      const char* fileStem, int32_t filePixelType,
                                      TAcquisitionMemoryStoreListener* listener,
                                      TLegacySpooler<uint32_t>* externalSpooler) {
    DropHandles();
    // The file stem and the external spooler are both handed on as given; the facade neither
    // chooses between them nor keeps either pointer.
    return Renew(AcqMemCreateSpooledStore32(mManagerHandle, images, imageSize, framesPerImage,
                                            fileStem, filePixelType, listener, externalSpooler));
}

int32_t TAcqMem::CreateSpooledStore16(uint32_t images, uint32_t imageSize, uint32_t framesPerImage,
                                      const char* fileStem, int32_t filePixelType,
                                      TAcquisitionMemoryStoreListener* listener,
                                      TLegacySpooler<uint16_t>* externalSpooler) {
    DropHandles();
    return Renew(AcqMemCreateSpooledStore16(mManagerHandle, images, imageSize, framesPerImage,
                                            fileStem, filePixelType, listener, externalSpooler));
}

int32_t TAcqMem::GetStoreType() const {
    const int32_t type = AcqMemGetPixelType(mManagerHandle);
    // Any other value reads as no store: 3 or -1 gives 0.
    return type == 1 || type == 2 ? type : 0;
}

void TAcqMem::ReleaseStores() {
    // Same order as in a creation, handles first. The manager itself stays, so another store can
    // be created afterwards.
    DropHandles();
    AcqMemReleaseStores(mManagerHandle);
}

int32_t TAcqMem::FinishSpooling() {
    // Leaves the handles and proxies in place, unlike ReleaseStores, so the getters still return
    // them afterwards.
    AcqMemFinishSpooling(mManagerHandle);
    return 0;
}

uint32_t TAcqMem::GetSpoolWriteFailures() const {
    return AcqMemGetSpoolWriteFailures(mManagerHandle);
}

void TAcqMem::DumpToFile(const void* deviceHandle) {
    const void* none = nullptr;
    // Stores the handle only while the slot is null, in one atomic step, so of two threads calling
    // at once just one wins. After calls with A and then B the slot holds A; a null argument
    // leaves it open for a later call. A failed exchange overwrites `none`, hence the local
    // variable.
    gDumpHandle.compare_exchange_strong(none, deviceHandle);
}

const void* TAcqMem::GetDumpHandle() {
    return gDumpHandle.load();
}
