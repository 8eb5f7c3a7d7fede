// The manager's store creations: the common frame (reuse, release, build, record the kind) and
// the build of each store kind.
#include "acquisition/AcqMemManager.h"

#include <new>
#include <vector>

#include "acquisition/CircularBufferPointerAcquisitionMemoryStore.h"
#include "acquisition/FilterDecorator.h"
#include "acquisition/FixedAcquisitionMemoryStore.h"

template <typename T>
void TAcqMemManager::StoreSet<T>::Release() {
    buffer.reset();
    store.reset();
    innerStore.reset();
    allocator.reset();
    externalImages = false;
}

TAcqMemManager::TAcqMemManager(TCircularBufferAllocator* circularBufferAllocator)
    : mp_circularBufferAllocator(circularBufferAllocator) {}

TAcqMemManager::~TAcqMemManager() {
    ReleaseCurrentObjects();
}

void TAcqMemManager::SetConfig(const TAcqMemConfig& config) {
    if (IsSameConfig(mConfig, config)) {
        return;
    }
    mConfig = config;
    mbConfigChanged = true;
}

int32_t TAcqMemManager::ReleaseCurrentObjects() {
    mSet32.Release();
    mSet16.Release();
    return 0;
}

int32_t TAcqMemManager::GetPixelType() const {
    if (mSet32.store) {
        return 1;
    }
    return mSet16.store ? 2 : 0;
}

TCircularBuffer* TAcqMemManager::GetCircularBuffer() const {
    if (mSet16.buffer) {
        return mSet16.buffer.get();
    }
    return mSet32.buffer.get();
}

template <>
TAcqMemManager::StoreSet<uint32_t>& TAcqMemManager::Set<uint32_t>() {
    return mSet32;
}

template <>
TAcqMemManager::StoreSet<uint16_t>& TAcqMemManager::Set<uint16_t>() {
    return mSet16;
}

template <typename T>
bool TAcqMemManager::MayReuse(int32_t kind, uint32_t framesPerImage,
                              TAcquisitionMemoryStoreListener* listener) {
    const StoreSet<T>& set = Set<T>();
    return !mbConfigChanged && miStoreKind == kind && set.store && set.buffer &&
           set.buffer->GetFramesPerImage() == framesPerImage && mp_currentListener == listener;
}

template <typename T>
void TAcqMemManager::ResetCurrent() {
    Set<T>().store->Reset();
    Set<T>().buffer->Reset();
}

void TAcqMemManager::StartRebuild(TAcquisitionMemoryStoreListener* listener) {
    ReleaseCurrentObjects();
    mbConfigChanged = false;
    mp_currentListener = listener;
}

template <typename T>
void TAcqMemManager::DecorateStore() {
    StoreSet<T>& set = Set<T>();
    if (!mConfig.NeedsFilterDecorator()) {
        return;
    }
    set.innerStore = std::move(set.store);
    set.store = std::make_unique<TFilterDecorator<T>>(set.innerStore.get(), mConfig);
}

template <typename T>
int32_t TAcqMemManager::BuildBuffer(uint32_t imageSize, uint32_t framesPerImage) {
    StoreSet<T>& set = Set<T>();
    set.buffer = std::make_unique<TCircularBufferType<T>>(
        set.store.get(), mp_circularBufferAllocator, imageSize, framesPerImage);
    return set.buffer->IsValid() ? kCreated : kNoBufferMemory;
}

template <typename T>
int32_t TAcqMemManager::Finish(int32_t kind, int32_t result) {
    if (result != kCreated) {
        ReleaseCurrentObjects();
    }
    miStoreKind = kind;
    return result;
}

// A request without an external table never reuses a set built on one: those images belong to
// the earlier caller.
template <typename T>
int32_t TAcqMemManager::CreateFixedStore(uint32_t numberOfImages, uint32_t imageSize,
                                         uint32_t framesPerImage,
                                         TAcquisitionMemoryStoreListener* listener,
                                         T** externalImages) {
    const StoreSet<T>& set = Set<T>();
    if (externalImages == nullptr && !set.externalImages && set.allocator &&
        set.allocator->GetImageSize() == imageSize &&
        set.allocator->GetCapacity() == numberOfImages &&
        MayReuse<T>(kFixedStore, framesPerImage, listener)) {
        ResetCurrent<T>();
        return kCreated;
    }
    StartRebuild(listener);
    int32_t result = kNoImageMemory;
    try {
        result =
            BuildFixedStore(numberOfImages, imageSize, framesPerImage, listener, externalImages);
    } catch (const std::bad_alloc&) {
        result = kNoImageMemory;
    }
    return Finish<T>(kFixedStore, result);
}

template <typename T>
int32_t TAcqMemManager::BuildFixedStore(uint32_t numberOfImages, uint32_t imageSize,
                                        uint32_t framesPerImage,
                                        TAcquisitionMemoryStoreListener* listener,
                                        T** externalImages) {
    StoreSet<T>& set = Set<T>();
    if (externalImages == nullptr) {
        set.allocator = std::make_unique<TInternalAcquisitionMemoryStoreAllocator<T>>(
            imageSize, numberOfImages);
    } else {
        set.allocator = std::make_unique<TExternalAcquisitionMemoryStoreAllocator<T>>(
            imageSize, numberOfImages, externalImages);
        set.externalImages = true;
    }
    set.allocator->Allocate();
    if (!set.allocator->IsAllocated() || imageSize == 0) {
        return kNoImageMemory;
    }
    set.store = std::make_unique<TFixedAcquisitionMemoryStore<T>>(set.allocator.get(), listener,
                                                                  framesPerImage);
    DecorateStore<T>();
    return BuildBuffer<T>(imageSize, framesPerImage);
}

template <typename T>
int32_t TAcqMemManager::CreateRingStore(int32_t kind, uint32_t imageSize, uint32_t framesPerImage,
                                        TAcquisitionMemoryStoreListener* listener) {
    const StoreSet<T>& set = Set<T>();
    if (set.buffer && set.buffer->GetImageSize() == imageSize &&
        MayReuse<T>(kind, framesPerImage, listener)) {
        ResetCurrent<T>();
        return kCreated;
    }
    StartRebuild(listener);
    return Finish<T>(kind, BuildRingStore<T>(imageSize, framesPerImage, listener));
}

// The pointer store learns the ring's slots once the ring exists; with a decorator in front the
// table still belongs to the pointer store.
template <typename T>
int32_t TAcqMemManager::BuildRingStore(uint32_t imageSize, uint32_t framesPerImage,
                                       TAcquisitionMemoryStoreListener* listener) {
    StoreSet<T>& set = Set<T>();
    auto pointerStore =
        std::make_unique<TCircularBufferPointerAcquisitionMemoryStore<T>>(imageSize, listener);
    auto* const pointers = pointerStore.get();
    set.store = std::move(pointerStore);
    DecorateStore<T>();
    const int32_t result = BuildBuffer<T>(imageSize, framesPerImage);
    if (result != kCreated) {
        return result;
    }
    const uint32_t slots = set.buffer->GetCapacity();
    std::vector<T*> table(slots);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        table[slot] = set.buffer->GetImagePointer(slot);
    }
    pointers->SetImagePointers(slots, table.data());
    return kCreated;
}

int32_t TAcqMemManager::CreateFixedStore32(uint32_t numberOfImages, uint32_t imageSize,
                                           uint32_t framesPerImage,
                                           TAcquisitionMemoryStoreListener* listener,
                                           uint32_t** externalImages) {
    return CreateFixedStore<uint32_t>(numberOfImages, imageSize, framesPerImage, listener,
                                      externalImages);
}

int32_t TAcqMemManager::CreateFixedStore16(uint32_t numberOfImages, uint32_t imageSize,
                                           uint32_t framesPerImage,
                                           TAcquisitionMemoryStoreListener* listener,
                                           uint16_t** externalImages) {
    return CreateFixedStore<uint16_t>(numberOfImages, imageSize, framesPerImage, listener,
                                      externalImages);
}

int32_t TAcqMemManager::CreateCircularStore32(uint32_t imageSize, uint32_t framesPerImage,
                                              TAcquisitionMemoryStoreListener* listener) {
    return CreateRingStore<uint32_t>(kCircularStore, imageSize, framesPerImage, listener);
}

int32_t TAcqMemManager::CreateCircularStore16(uint32_t imageSize, uint32_t framesPerImage,
                                              TAcquisitionMemoryStoreListener* listener) {
    return CreateRingStore<uint16_t>(kCircularStore, imageSize, framesPerImage, listener);
}

int32_t TAcqMemManager::CreateSpooledStore32(uint32_t /*numberOfImages*/, uint32_t imageSize,
                                             uint32_t framesPerImage, const char* /*fileStem*/,
                                             int32_t /*filePixelType*/,
                                             TAcquisitionMemoryStoreListener* listener,
                                             TLegacySpooler<uint32_t>* /*externalSpooler*/) {
    return CreateRingStore<uint32_t>(kSpooledStore, imageSize, framesPerImage, listener);
}

int32_t TAcqMemManager::CreateSpooledStore16(uint32_t /*numberOfImages*/, uint32_t imageSize,
                                             uint32_t framesPerImage, const char* /*fileStem*/,
                                             int32_t /*filePixelType*/,
                                             TAcquisitionMemoryStoreListener* listener,
                                             TLegacySpooler<uint16_t>* /*externalSpooler*/) {
    return CreateRingStore<uint16_t>(kSpooledStore, imageSize, framesPerImage, listener);
}
