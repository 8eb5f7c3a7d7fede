// The manager's store creations: the common frame (reuse, release, build, record the kind) and
// the build of each store kind.
#include "acquisition/AcqMemManager.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "acquisition/CircularBufferPointerAcquisitionMemoryStore.h"
#include "acquisition/FilterDecorator.h"
#include "acquisition/FixedAcquisitionMemoryStore.h"
#include "acquisition/MultiSpooler.h"
#include "acquisition/SingleSpooler.h"
#include "acquisition/SpoolMetadata.h"
#include "acquisition/SpooledAcquisitionMemoryStore.h"

namespace {

// These are the file pixel type codes that BuildFileSpooler compares with `filePixelType`. Each
// width tests only for the other width's code, so a value that is neither 1 nor 2 writes the
// pixels at their own width.
constexpr int32_t kFiles32Bit = 1;
constexpr int32_t kFiles16Bit = 2;
// The queue length of the dispatch behind uncompressed and external chains; the compressed stage
// uses `miCompressedQueueLength` instead.
constexpr int32_t kUncompressedQueueLength = 20;
constexpr size_t kStemBuffer = 256;

}  // namespace

// Goes from user to used: the ring points at the store, a decorator in `store` points at
// `innerStore`, and a fixed store points at the allocator. Another order would leave a live object
// holding a dead pointer. Clearing `externalImages` lets the next set built on internal memory be
// reused.
template <typename T>
void TAcqMemManager::StoreSet<T>::ReleaseStore() {
    buffer.reset();
    store.reset();
    innerStore.reset();
    allocator.reset();
    externalImages = false;
}

// The dispatch goes first: it drops its queued images and waits out the one being written, so
// nothing below it is in use when it goes.
template <typename T>
void TAcqMemManager::StoreSet<T>::ReleaseSpoolers() {
    dispatch.reset();
    compressor.reset();
    // The metadata wrapper held here keeps a plain pointer to `multiSpooler`, so it goes before
    // it.
    ownSpooler.reset();
    multiSpooler.reset();
    // `spooler` owns nothing. An external spooler is only forgotten here and stays with its
    // caller.
    spooler = nullptr;
}

// The three dispatch threads are made once and live as long as the manager; the chains borrow
// them, so a rebuild does not replace them.
TAcqMemManager::TAcqMemManager(TCircularBufferAllocator* circularBufferAllocator)
    : mp_circularBufferAllocator(circularBufferAllocator),
      mp_dispatchThread32(std::make_unique<TSpoolerDispatchThread<uint32_t>>()),
      mp_dispatchThread16(std::make_unique<TSpoolerDispatchThread<uint16_t>>()),
      mp_dispatchThread8(std::make_unique<TSpoolerDispatchThread<uint8_t>>()) {}

// The explicit release is needed because the dispatch threads are declared last and are therefore
// destroyed first. Left to member order, the dispatches would still exist after the threads they
// were built on.
TAcqMemManager::~TAcqMemManager() {
    ReleaseCurrentObjects();
}

// An equal configuration leaves the flag alone, so the current set stays reusable. The flag
// remains set until the next rebuild: changing a value and then changing it back still forces one,
// because each call compares only with the configuration stored last.
void TAcqMemManager::SetConfig(const TAcqMemConfig& config) {
    if (IsSameConfig(mConfig, config)) {
        return;
    }
    mConfig = config;
    mbConfigChanged = true;
}

// Producers first (ring and stores), then the dispatches of either width, then the compressed
// stage's dispatch (the compressors' buffers may be queued there), then the rest.
int32_t TAcqMemManager::ReleaseCurrentObjects() {
    mSet32.ReleaseStore();
    mSet16.ReleaseStore();
    mSet32.dispatch.reset();
    mSet16.dispatch.reset();
    mp_dispatchSpooler8.reset();
    mSet32.ReleaseSpoolers();
    mSet16.ReleaseSpoolers();
    // The byte spooler may be a metadata wrapper pointing at `mp_multiSpooler8`, so the wrapper
    // goes first.
    mp_spooler8.reset();
    mp_multiSpooler8.reset();
    return 0;
}

// Only the first stage found is finished, and a dispatch is looked for before the spooler beneath
// it. A compressed chain leaves `dispatch` and `spooler` empty in both sets, so control falls
// through to the byte dispatch. With no chain at all the call does nothing.
int32_t TAcqMemManager::FinishSpooling() {
    if (mSet32.dispatch) {
        mSet32.dispatch->Finish();
    } else if (mSet32.spooler != nullptr) {
        mSet32.spooler->Finish();
    } else if (mSet16.dispatch) {
        mSet16.dispatch->Finish();
    } else if (mSet16.spooler != nullptr) {
        mSet16.spooler->Finish();
    } else if (mp_dispatchSpooler8) {
        mp_dispatchSpooler8->Finish();
    } else if (mp_spooler8) {
        mp_spooler8->Finish();
    }
    return 0;
}

// Every rebuild releases both widths first, so at most one of these dispatches exists and the sum
// is that one's count. For a compressed chain it is the byte dispatch's count. The result is 0
// when nothing is being spooled.
uint32_t TAcqMemManager::GetSpoolWriteFailures() const {
    uint32_t failures = 0;
    if (mSet32.dispatch) {
        failures += mSet32.dispatch->GetFailedWrites();
    }
    if (mSet16.dispatch) {
        failures += mSet16.dispatch->GetFailedWrites();
    }
    if (mp_dispatchSpooler8) {
        failures += mp_dispatchSpooler8->GetFailedWrites();
    }
    return failures;
}

// The metadata object is created on first use and then overwritten for each series, so a pointer
// from GetSpooledFilesMetadata stays valid across rebuilds. The setters are chained with `&&`: the
// first refusal skips the rest, which then keep their earlier values.
int32_t TAcqMemManager::SetUpSpoolMetadata(int32_t pixelEncoding) {
    if (!mp_spooledFilesMetadata) {
        mp_spooledFilesMetadata = std::make_unique<TSpooledFilesMetadata>();
    }
    TSpooledFilesMetadata& metadata = *mp_spooledFilesMetadata;
    // The 64-bit type makes the size products below run in 64 bits. For example, 32-bit pixels at
    // 32768 x 16384 give 4 * 16384 * 32768 = 2147483648, one more than INT32_MAX, so `value` turns
    // it into -1 rather than a wrapped number.
    const int64_t bytesPerPixel = pixelEncoding == 2 ? 4 : pixelEncoding == 1 ? 2 : 1;
    // Values past 32 bits are refused like values below 1, never stored cut.
    const auto value = [](int64_t number) {
        return number > INT32_MAX ? int32_t{-1} : static_cast<int32_t>(number);
    };
    const int64_t width = mConfig.miImageWidth;
    const int64_t height = mConfig.miImageHeight;
    // The file size is capped at UINT32_MAX before the signed cast, so a huge unsigned setting
    // cannot turn negative on the way. Anything above INT32_MAX, the cap included, still reaches
    // the setter as -1.
    const bool stored = metadata.SetFileSize(value(static_cast<int64_t>(
                            std::min<uint64_t>(mConfig.MultiImageFileSize, UINT32_MAX)))) == 0 &&
                        metadata.SetFilesPerDir(mConfig.MultiImageFilesPerDirectory) == 0 &&
                        metadata.SetImageSizeBytes(value(bytesPerPixel * height * width)) == 0 &&
                        metadata.SetAOIStride(value(bytesPerPixel * width)) == 0 &&
                        metadata.SetAOIHeight(mConfig.miImageHeight) == 0 &&
                        metadata.SetAOIWidth(mConfig.miImageWidth) == 0 &&
                        metadata.SetImageCompression(mConfig.Compression) == 0 &&
                        metadata.SetPixelEncoding(pixelEncoding) == 0 &&
                        metadata.SetStorageLayout(1) == 0;
    // One byte per pixel means the encoding was neither 1 nor 2, which counts as a failure even if
    // each setter accepted its value.
    return stored && bytesPerPixel != 1 ? kCreated : kNoSpoolMetadata;
}

// The order of the tests does not matter while the creation calls are used, as they release both
// widths before building one.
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

// The shared templates reach the state of their pixel width through `Set`. C++ wants a
// specialization declared before the first use that would instantiate it, so these two stay above
// the creation calls.
template <>
TAcqMemManager::StoreSet<uint32_t>& TAcqMemManager::Set<uint32_t>() {
    return mSet32;
}

template <>
TAcqMemManager::StoreSet<uint16_t>& TAcqMemManager::Set<uint16_t>() {
    return mSet16;
}

// The store and buffer tests matter after a failed build: the kind and listener are recorded and
// the change flag is already cleared, but the set is empty, so the next request still rebuilds.
// The listener is compared by address. Sizes and counts are left to the callers, since each kind
// keeps them in a different object.
template <typename T>
bool TAcqMemManager::MayReuse(int32_t kind, uint32_t framesPerImage,
                              TAcquisitionMemoryStoreListener* listener) {
    const StoreSet<T>& set = Set<T>();
    return !mbConfigChanged && miStoreKind == kind && set.store && set.buffer &&
           set.buffer->GetFramesPerImage() == framesPerImage && mp_currentListener == listener;
}

// Requires a store and a buffer, which MayReuse has just confirmed; there is no null check here.
template <typename T>
void TAcqMemManager::ResetCurrent() {
    Set<T>().store->Reset();
    Set<T>().buffer->Reset();
}

// The old set goes before anything new is allocated, so two sets never hold memory at once, and a
// set of the other width goes too. The change flag is cleared because the build that follows reads
// the current `mConfig`.
void TAcqMemManager::StartRebuild(TAcquisitionMemoryStoreListener* listener) {
    ReleaseCurrentObjects();
    mbConfigChanged = false;
    mp_currentListener = listener;
}

// Must run after the store is made and before BuildBuffer, which hands `set.store` to the ring.
// Decorating later would leave the ring announcing to the undecorated store.
template <typename T>
void TAcqMemManager::DecorateStore(uint32_t framesPerImage) {
    StoreSet<T>& set = Set<T>();
    if (!mConfig.NeedsFilterDecorator()) {
        return;
    }
    // The decorator receives only a plain pointer, so the wrapped store moves to `innerStore`,
    // which keeps it alive.
    set.innerStore = std::move(set.store);
    set.store =
        std::make_unique<TFilterDecorator<T>>(set.innerStore.get(), mConfig, framesPerImage);
}

// Needs `set.store` in place. A ring that reports itself invalid stays in the set for the moment;
// Finish removes it along with the rest.
template <typename T>
int32_t TAcqMemManager::BuildBuffer(uint32_t imageSize, uint32_t framesPerImage) {
    StoreSet<T>& set = Set<T>();
    set.buffer = std::make_unique<TCircularBufferType<T>>(
        set.store.get(), mp_circularBufferAllocator, imageSize, framesPerImage);
    return set.buffer->IsValid() ? kCreated : kNoBufferMemory;
}

// Closes each build. On failure it releases whatever the build left behind, so the build functions
// can return early without cleaning up. The kind is recorded in either case, which is harmless
// because reuse also needs a store and a buffer.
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
    // The allocator is tested for null before its size and capacity are read. A request that
    // brings its own table always rebuilds, even with the same table as before.
    if (externalImages == nullptr && !set.externalImages && set.allocator &&
        set.allocator->GetImageSize() == imageSize &&
        set.allocator->GetCapacity() == numberOfImages &&
        MayReuse<T>(kFixedStore, framesPerImage, listener)) {
        ResetCurrent<T>();
        return kCreated;
    }
    StartRebuild(listener);
    int32_t result = kNoImageMemory;
    // An exception can leave the set half built, and Finish then clears it. A bad_alloc from any
    // step, the decorator and ring included, is reported as kNoImageMemory; kNoBufferMemory comes
    // only from a ring that was constructed but is not valid.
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
        // Bars this set from reuse by a later request without a table; ReleaseStore clears the
        // mark.
        set.externalImages = true;
    }
    set.allocator->Allocate();
    // A zero image size is refused here even if the allocator reports success.
    if (!set.allocator->IsAllocated() || imageSize == 0) {
        return kNoImageMemory;
    }
    set.store = std::make_unique<TFixedAcquisitionMemoryStore<T>>(set.allocator.get(), listener,
                                                                  framesPerImage);
    DecorateStore<T>(framesPerImage);
    return BuildBuffer<T>(imageSize, framesPerImage);
}

template <typename T>
int32_t TAcqMemManager::CreateRingStore(int32_t kind, uint32_t imageSize, uint32_t framesPerImage,
                                        TAcquisitionMemoryStoreListener* listener) {
    const StoreSet<T>& set = Set<T>();
    // A ring store has no allocator in the set, so the image size is read from the buffer. There
    // is no image count to compare, because the caller does not give one.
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
    // DecorateStore may move the store into `innerStore`, and the base type held by the set does
    // not show which concrete store it is. Moving a unique_ptr does not move the object, so this
    // pointer stays good.
    auto* const pointers = pointerStore.get();
    set.store = std::move(pointerStore);
    DecorateStore<T>(framesPerImage);
    const int32_t result = BuildBuffer<T>(imageSize, framesPerImage);
    if (result != kCreated) {
        return result;
    }
    // The slot count is known only from the finished ring. The table follows slot order: with a
    // capacity of 4, entries 0 to 3 hold the image pointers of slots 0 to 3.
    const uint32_t slots = set.buffer->GetCapacity();
    std::vector<T*> table(slots);
    for (uint32_t slot = 0; slot < slots; ++slot) {
        table[slot] = set.buffer->GetImagePointer(slot);
    }
    pointers->SetImagePointers(slots, table.data());
    return kCreated;
}

// The templates behind these entry points are defined in this source file, and the typed calls are
// what instantiate them. Another pixel width would need its own entry points, its own store set
// and specializations of `Set` and `DispatchThread`.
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

int32_t TAcqMemManager::CreateSpooledStore32(uint32_t numberOfImages, uint32_t imageSize,
                                             uint32_t framesPerImage, const char* fileStem,
                                             int32_t filePixelType,
                                             TAcquisitionMemoryStoreListener* listener,
                                             TLegacySpooler<uint32_t>* externalSpooler) {
    return CreateSpooledStore<uint32_t>(numberOfImages, imageSize, framesPerImage, fileStem,
                                        filePixelType, listener, externalSpooler);
}

int32_t TAcqMemManager::CreateSpooledStore16(uint32_t numberOfImages, uint32_t imageSize,
                                             uint32_t framesPerImage, const char* fileStem,
                                             int32_t filePixelType,
                                             TAcquisitionMemoryStoreListener* listener,
                                             TLegacySpooler<uint16_t>* externalSpooler) {
    return CreateSpooledStore<uint16_t>(numberOfImages, imageSize, framesPerImage, fileStem,
                                        filePixelType, listener, externalSpooler);
}

// Returns the manager's long-lived thread for this width; a dispatch borrows it and must be gone
// before the manager destroys it.
template <>
TSpoolerDispatchThread<uint32_t>* TAcqMemManager::DispatchThread<uint32_t>() {
    return mp_dispatchThread32.get();
}

template <>
TSpoolerDispatchThread<uint16_t>* TAcqMemManager::DispatchThread<uint16_t>() {
    return mp_dispatchThread16.get();
}

// In practice only chains over an external spooler are kept: `set.spooler` must be non-null and
// equal to the caller's pointer, so a request without one always rebuilds. A compressed chain has
// no `dispatch` and fails as well. `filePixelType` is not compared because only BuildFileSpooler
// uses it, and that is not called for an external spooler.
template <typename T>
bool TAcqMemManager::MayKeepSpooledChain(uint32_t numberOfImages, uint32_t imageSize,
                                         uint32_t framesPerImage, const char* fileStem,
                                         TAcquisitionMemoryStoreListener* listener,
                                         TLegacySpooler<T>* externalSpooler) {
    StoreSet<T>& set = Set<T>();
    if (mbConfigChanged || !set.store || !set.buffer || !set.dispatch || set.spooler == nullptr ||
        set.store->GetImageSize() != imageSize || miStoreKind != kSpooledStore ||
        set.buffer->GetFramesPerImage() != framesPerImage || mp_currentListener != listener ||
        externalSpooler != set.spooler || set.store->GetCapacity() != numberOfImages) {
        return false;
    }
    // The buffer has 257 bytes, and the last is forced to zero after the call, so building the
    // string stops inside it even if the spooler fills all 256 others. A null `fileStem` never
    // matches.
    char stem[kStemBuffer + 1] = {};
    set.spooler->GetFileStem(stem);
    stem[kStemBuffer] = '\0';
    return fileStem != nullptr && std::string(stem) == fileStem;
}

template <typename T>
int32_t TAcqMemManager::CreateSpooledStore(uint32_t numberOfImages, uint32_t imageSize,
                                           uint32_t framesPerImage, const char* fileStem,
                                           int32_t filePixelType,
                                           TAcquisitionMemoryStoreListener* listener,
                                           TLegacySpooler<T>* externalSpooler) {
    if (MayKeepSpooledChain<T>(numberOfImages, imageSize, framesPerImage, fileStem, listener,
                               externalSpooler)) {
        StoreSet<T>& set = Set<T>();
        // The resets follow the path of the data, from the store through the ring and the dispatch
        // to the spooler.
        set.store->Reset();
        set.buffer->Reset();
        set.dispatch->Reset();
        set.spooler->Reset();
        return kCreated;
    }
    StartRebuild(listener);
    mbOwnsSpoolers = true;
    // The refusal is compiled only for 32-bit pixels and does not apply when an external spooler
    // is given. It comes after StartRebuild, so the previous set is already gone and nothing needs
    // releasing. The kind is set by hand because this return bypasses Finish.
    if constexpr (sizeof(T) == 4) {
        if (externalSpooler == nullptr && (mConfig.miReserved == 1 || mConfig.miReserved == 2)) {
            miStoreKind = kSpooledStore;
            return kSpoolRefused;
        }
    }
    int32_t result = kNoBufferMemory;
    try {
        result = BuildSpooledStore<T>(numberOfImages, imageSize, framesPerImage, fileStem,
                                      filePixelType, listener, externalSpooler);
    } catch (const std::bad_alloc&) {
        result = kNoBufferMemory;
    }
    return Finish<T>(kSpooledStore, result);
}

// `result` is written only on the multi-image path, so the caller must set it to kCreated
// beforehand. If the metadata fails, the spoolers are still built and returned, and the caller
// stops on `result`.
template <typename T>
TLegacySpooler<T>* TAcqMemManager::BuildFileSpooler(const char* fileStem, int32_t filePixelType,
                                                    uint32_t numberOfImages, int32_t& result) {
    StoreSet<T>& set = Set<T>();
    if (mConfig.MultiImageFiles) {
        result = SetUpSpoolMetadata(sizeof(T) == 4 ? 2 : 1);
        // A negative directory count is raised to 0 before the unsigned cast; otherwise -1 would
        // become 4294967295. The metadata is given the unclamped value and judges it separately.
        set.multiSpooler = std::make_unique<TMultiSpooler<T>>(
            fileStem, mConfig.MultiImageFileSize,
            static_cast<uint32_t>(std::max(mConfig.MultiImageFilesPerDirectory, 0)),
            numberOfImages);
        // The wrapper becomes the spooler the dispatch writes to, while `multiSpooler` keeps
        // ownership of the one that it wraps.
        set.ownSpooler = std::make_unique<TSpoolMetadata<T>>(set.multiSpooler.get(),
                                                             mp_spooledFilesMetadata.get());
    } else if constexpr (sizeof(T) == 4) {
        if (filePixelType == kFiles16Bit) {
            set.ownSpooler = std::make_unique<TSingleSpooler<T, uint16_t>>(fileStem, false);
        } else {
            set.ownSpooler = std::make_unique<TSingleSpooler<T, uint32_t>>(fileStem, false);
        }
    } else {
        if (filePixelType == kFiles32Bit) {
            set.ownSpooler = std::make_unique<TSingleSpooler<T, uint32_t>>(fileStem, false);
        } else {
            set.ownSpooler = std::make_unique<TSingleSpooler<T, uint16_t>>(fileStem, false);
        }
    }
    return set.ownSpooler.get();
}

// Builds the end of the compressed chain, shared by both widths because compressed data is handled
// as bytes. `pixelEncoding` still describes the original pixels and is used only for the metadata.
// The dispatch is built even when the metadata fails; the caller then returns the error and Finish
// releases it.
int32_t TAcqMemManager::BuildByteSpooler(const char* fileStem, uint32_t numberOfImages,
                                         int32_t pixelEncoding) {
    int32_t result = kCreated;
    if (mConfig.MultiImageFiles) {
        result = SetUpSpoolMetadata(pixelEncoding);
        mp_multiSpooler8 = std::make_unique<TMultiSpooler<uint8_t>>(
            fileStem, mConfig.MultiImageFileSize,
            static_cast<uint32_t>(std::max(mConfig.MultiImageFilesPerDirectory, 0)),
            numberOfImages);
        mp_spooler8 = std::make_unique<TSpoolMetadata<uint8_t>>(mp_multiSpooler8.get(),
                                                                mp_spooledFilesMetadata.get());
    } else {
        mp_spooler8 = std::make_unique<TSingleSpooler<uint8_t, uint8_t>>(fileStem, false);
    }
    mp_dispatchSpooler8 = std::make_unique<TSpoolerDispatch<uint8_t>>(
        mp_spooler8.get(), mp_dispatchThread8.get(), true, miCompressedQueueLength);
    return result;
}

// Builds from the far end back to the ring, since each stage needs a pointer to the next.
// Uncompressed images pass from the store to the dispatch and then to a file or external spooler;
// compressed ones pass from the store to the compressor, the byte dispatch and the byte spooler.
// An external spooler is tested first, so it wins over `Compression`.
template <typename T>
int32_t TAcqMemManager::BuildSpooledStore(uint32_t numberOfImages, uint32_t imageSize,
                                          uint32_t framesPerImage, const char* fileStem,
                                          int32_t filePixelType,
                                          TAcquisitionMemoryStoreListener* listener,
                                          TLegacySpooler<T>* externalSpooler) {
    StoreSet<T>& set = Set<T>();
    // A null stem is built as an empty one, so the spoolers do not receive a null pointer.
    const char* const stem = fileStem != nullptr ? fileStem : "";
    int32_t result = kCreated;
    TLegacySpooler<T>* storeSpooler = nullptr;
    if (externalSpooler != nullptr) {
        mbOwnsSpoolers = false;
        set.spooler = externalSpooler;
    } else if (!mConfig.Compression) {
        set.spooler = BuildFileSpooler<T>(stem, filePixelType, numberOfImages, result);
    }
    // `spooler` is null here only when compression is on and no external spooler was given, so
    // this test also chooses between the two chains.
    if (set.spooler != nullptr) {
        // The ring slot may be reused before the dispatch thread writes: the entries copy.
        set.dispatch = std::make_unique<TSpoolerDispatch<T>>(set.spooler, DispatchThread<T>(), true,
                                                             kUncompressedQueueLength, imageSize);
        storeSpooler = set.dispatch.get();
    } else {
        result = BuildByteSpooler(stem, numberOfImages, sizeof(T) == 4 ? 2 : 1);
        // The count is one more than the queue length of the byte dispatch: 51 for a length of 50.
        // Both come from `miCompressedQueueLength`, so they change together.
        set.compressor = std::make_unique<TSpoolCompressor<T>>(
            mp_dispatchSpooler8.get(), imageSize,
            static_cast<uint32_t>(miCompressedQueueLength) + 1);
        storeSpooler = set.compressor.get();
    }
    // Stops before the image store and ring are allocated. The stages built so far stay in the set
    // until Finish releases them.
    if (result != kCreated) {
        return result;
    }
    set.store = std::make_unique<TSpooledAcquisitionMemoryStore<T>>(
        numberOfImages, imageSize, storeSpooler, framesPerImage, listener);
    DecorateStore<T>(framesPerImage);
    return BuildBuffer<T>(imageSize, framesPerImage);
}
