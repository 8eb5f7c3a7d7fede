// The handle interface: the registry of managers and their adapters, and the forwarding of each
// operation to the manager, store or buffer behind a handle.
#include "acquisition/AcqMemHandle.h"

#include <memory>
#include <mutex>
#include <vector>

#include "acquisition/AcqMemAdapters.h"
#include "acquisition/AcqMemManager.h"
#include "util/UntilProcessEnd.h"

namespace {

// Everything a manager handle stands for; the entry owns it all.
struct TAcqMemRegistryEntry {
    // Declared before the manager, so that default destruction, which runs in reverse order, keeps
    // it alive until the manager has returned its buffers.
    std::unique_ptr<TCircBufAllocatorIF> mp_allocatorAdapter;
    std::unique_ptr<TAcqMemManager> mp_manager;
    // This and the spooler adapters would be destroyed before the manager by default, which is why
    // AcqMemDestroy resets the manager explicitly.
    std::unique_ptr<TAcquisitionMemoryStoreListenerIF> mp_listenerAdapter;
    std::unique_ptr<TSpoolerIF<uint32_t>> mp_spoolerAdapter32;
    std::unique_ptr<TSpoolerIF<uint16_t>> mp_spoolerAdapter16;
};

// Process-wide; each camera's head controller makes and destroys its own manager, possibly on
// different threads.
class TAcqMemRegistry {
public:
    static TAcqMemRegistry& Instance() {
        // A function-local static is constructed once, on first use, even when several threads
        // arrive together.
        static OrvelUtility::TUntilProcessEnd<TAcqMemRegistry> registry;
        return registry.Get();
    }

    void Append(std::unique_ptr<TAcqMemRegistryEntry> entry) {
        std::lock_guard lock(mMutex);
        mEntries.push_back(std::move(entry));
    }

    // The entries of `handle`, taken out of the registry (last first).
    std::vector<std::unique_ptr<TAcqMemRegistryEntry>> Remove(TAcqMemHandle handle) {
        // The removed entries are handed to the caller rather than destroyed here, so their
        // destructors, which can call back into the caller's code, run after the lock is released.
        std::vector<std::unique_ptr<TAcqMemRegistryEntry>> removed;
        std::lock_guard lock(mMutex);
        // Counting down keeps the erase simple: removing index k shifts only entries already
        // visited. With three entries k takes the values 2, 1 and 0, and an empty registry skips
        // the loop.
        for (size_t k = mEntries.size(); k-- > 0;) {
            // The handle is only compared as an address and not dereferenced, so an unknown one
            // simply matches nothing.
            if (mEntries[k]->mp_manager.get() == handle) {
                removed.push_back(std::move(mEntries[k]));
                // The move above left a null pointer at k; it must go before any later search
                // dereferences it.
                mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        return removed;
    }

    // Runs `action` on the last entry of `handle` under the registry's lock; false when none.
    template <typename Action>
    bool WithEntry(TAcqMemHandle handle, Action action) {
        // The mutex is not recursive, so action must not call Append, Remove or WithEntry,
        // directly or through a callback.
        std::lock_guard lock(mMutex);
        for (size_t k = mEntries.size(); k-- > 0;) {
            if (mEntries[k]->mp_manager.get() == handle) {
                action(*mEntries[k]);
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mMutex;
    std::vector<std::unique_ptr<TAcqMemRegistryEntry>> mEntries;
};

// Every non-zero manager result stays non-zero.
int32_t HandleResult(int32_t managerResult) {
    // The codes cannot be passed through unchanged, because 1 means a general failure to callers
    // of the handle interface but missing image memory to the manager. So 1 becomes 2, 3 becomes 5
    // and 5 becomes 7, while an unlisted value such as 9 or -1 becomes 1.
    switch (managerResult) {
        case 0:
            return kAcqMemCreated;
        case 1:
            return kAcqMemNoImageMemory;
        case 2:
            return kAcqMemManagerResult2;
        case 3:
            return kAcqMemNoBufferMemory;
        case 4:
            return kAcqMemManagerResult4;
        case 5:
            return kAcqMemManagerResult5;
        default:
            return kAcqMemFailed;
    }
}

// A caller's spooler adapter of one pixel width; the entry keeps at most one adapter, so the
// other width's goes first.
template <typename T>
TLegacySpooler<T>* CreateSpoolerAdapter(
    TAcqMemHandle handle, void* spoolerContext,
    std::unique_ptr<TSpoolerIF<T>> TAcqMemRegistryEntry::*slot) {
    // Stays null when no entry matches, which is how an unknown handle is reported.
    TLegacySpooler<T>* adapter = nullptr;
    TAcqMemRegistry::Instance().WithEntry(handle, [&](TAcqMemRegistryEntry& entry) {
        // Both go, whichever width is being made, so a pointer returned by an earlier call dangles
        // from here on. Any chain still using the old adapter has to be released beforehand, as
        // the spooled store creations do.
        entry.mp_spoolerAdapter32.reset();
        entry.mp_spoolerAdapter16.reset();
        // The slot argument selects the member that matches T. The callback is taken from the
        // allocator adapter, so allocator, listener and spooler calls of one manager all arrive at
        // the same function.
        entry.*slot = std::make_unique<TSpoolerIF<T>>(entry.mp_allocatorAdapter->GetCallback(),
                                                      spoolerContext);
        adapter = (entry.*slot).get();
    });
    return adapter;
}

}  // namespace

// Builds the complete entry before registering it, so an exception on the way destroys the parts
// already made and no other thread can find a half-built one. The allocator adapter comes first
// because the manager's constructor takes its address.
TAcqMemHandle AcqMemCreate(TAcqMemClientCallback callback, void* context) {
    auto entry = std::make_unique<TAcqMemRegistryEntry>();
    entry->mp_allocatorAdapter = std::make_unique<TCircBufAllocatorIF>(callback, context);
    entry->mp_manager = std::make_unique<TAcqMemManager>(entry->mp_allocatorAdapter.get());
    entry->mp_listenerAdapter = std::make_unique<TAcquisitionMemoryStoreListenerIF>(callback);
    // Read before the move below, which leaves entry null.
    TAcqMemHandle const handle = entry->mp_manager.get();
    TAcqMemRegistry::Instance().Append(std::move(entry));
    return handle;
}

// The manager goes before its adapters: its buffers give their memory back through them.
void AcqMemDestroy(TAcqMemHandle handle) {
    // Remove has already released the registry's lock, so callbacks made while a manager gives its
    // memory back may use the registry. The adapters go when the loop's vector is destroyed.
    for (auto& entry : TAcqMemRegistry::Instance().Remove(handle)) {
        entry->mp_manager.reset();
    }
}

// Like the other forwarding functions, this one dereferences the handle without looking it up, so
// the handle must be live; only the functions that use the registry tolerate an unknown one.
void AcqMemGetConfig(TAcqMemHandle handle, TAcqMemConfigExchange& exchange) {
    exchange = ToExchange(handle->GetConfig());
}

// Every member is replaced, so to change one setting, get the words, alter the one in question and
// set them all.
void AcqMemSetConfig(TAcqMemHandle handle, const TAcqMemConfigExchange& exchange) {
    handle->SetConfig(FromExchange(exchange));
}

TAcquisitionMemoryStoreListener* AcqMemBindListener(TAcqMemHandle handle, void* listenerContext) {
    TAcquisitionMemoryStoreListener* adapter = nullptr;
    TAcqMemRegistry::Instance().WithEntry(handle, [&](TAcqMemRegistryEntry& entry) {
        // The entry keeps one listener adapter for its whole life and only its target changes. A
        // pointer returned earlier therefore stays valid but now delivers to the new context as
        // well.
        entry.mp_listenerAdapter->SetContext(listenerContext);
        adapter = entry.mp_listenerAdapter.get();
    });
    return adapter;
}

TLegacySpooler<uint32_t>* AcqMemCreateSpoolerAdapter32(TAcqMemHandle handle, void* spoolerContext) {
    return CreateSpoolerAdapter(handle, spoolerContext, &TAcqMemRegistryEntry::mp_spoolerAdapter32);
}

TLegacySpooler<uint16_t>* AcqMemCreateSpoolerAdapter16(TAcqMemHandle handle, void* spoolerContext) {
    return CreateSpoolerAdapter(handle, spoolerContext, &TAcqMemRegistryEntry::mp_spoolerAdapter16);
}

int32_t AcqMemCreateFixedStore32(TAcqMemHandle handle, uint32_t numberOfImages, uint32_t imageSize,
                                 uint32_t framesPerImage, void* listenerContext,
                                 uint32_t** externalImages) {
    // The binding comes first because the store needs the adapter, and it is not undone if the
    // creation fails. With a null context the store still receives a non-null listener, whose
    // calls the dispatcher then drops.
    TAcquisitionMemoryStoreListener* const listener = AcqMemBindListener(handle, listenerContext);
    return HandleResult(handle->CreateFixedStore32(numberOfImages, imageSize, framesPerImage,
                                                   listener, externalImages));
}

int32_t AcqMemCreateFixedStore16(TAcqMemHandle handle, uint32_t numberOfImages, uint32_t imageSize,
                                 uint32_t framesPerImage, void* listenerContext,
                                 uint16_t** externalImages) {
    TAcquisitionMemoryStoreListener* const listener = AcqMemBindListener(handle, listenerContext);
    return HandleResult(handle->CreateFixedStore16(numberOfImages, imageSize, framesPerImage,
                                                   listener, externalImages));
}

int32_t AcqMemCreateCircularStore32(TAcqMemHandle handle, uint32_t imageSize,
                                    uint32_t framesPerImage, void* listenerContext) {
    TAcquisitionMemoryStoreListener* const listener = AcqMemBindListener(handle, listenerContext);
    // No image count is passed here, unlike the fixed and spooled creations.
    return HandleResult(handle->CreateCircularStore32(imageSize, framesPerImage, listener));
}

int32_t AcqMemCreateCircularStore16(TAcqMemHandle handle, uint32_t imageSize,
                                    uint32_t framesPerImage, void* listenerContext) {
    TAcquisitionMemoryStoreListener* const listener = AcqMemBindListener(handle, listenerContext);
    return HandleResult(handle->CreateCircularStore16(imageSize, framesPerImage, listener));
}

int32_t AcqMemCreateSpooledStore32(TAcqMemHandle handle, uint32_t numberOfImages,
                                   uint32_t imageSize, uint32_t framesPerImage,
                                   const char* fileStem, int32_t filePixelType,
                                   void* listenerContext, void* spoolerContext) {
    TAcquisitionMemoryStoreListener* const listener = AcqMemBindListener(handle, listenerContext);
    // The order is release, replace, create: the old chain has to be gone before its adapter is
    // destroyed, and the new store needs the new adapter. Without a spooler context the entry's
    // adapters are left alone and nothing is released at this point.
    if (spoolerContext != nullptr) {
        // The current chain may still write through the adapter about to be replaced.
        handle->ReleaseCurrentObjects();
    }
    // Null tells the manager that the caller supplies no spooler of its own.
    TLegacySpooler<uint32_t>* const spooler =
        spoolerContext != nullptr ? AcqMemCreateSpoolerAdapter32(handle, spoolerContext) : nullptr;
    return HandleResult(handle->CreateSpooledStore32(numberOfImages, imageSize, framesPerImage,
                                                     fileStem, filePixelType, listener, spooler));
}

int32_t AcqMemCreateSpooledStore16(TAcqMemHandle handle, uint32_t numberOfImages,
                                   uint32_t imageSize, uint32_t framesPerImage,
                                   const char* fileStem, int32_t filePixelType,
                                   void* listenerContext, void* spoolerContext) {
    TAcquisitionMemoryStoreListener* const listener = AcqMemBindListener(handle, listenerContext);
    // Same order as in the 32-bit creation. The adapter to be replaced may be of either width,
    // since making a 16-bit one also destroys a 32-bit one.
    if (spoolerContext != nullptr) {
        // The current chain may still write through the adapter about to be replaced.
        handle->ReleaseCurrentObjects();
    }
    TLegacySpooler<uint16_t>* const spooler =
        spoolerContext != nullptr ? AcqMemCreateSpoolerAdapter16(handle, spoolerContext) : nullptr;
    return HandleResult(handle->CreateSpooledStore16(numberOfImages, imageSize, framesPerImage,
                                                     fileStem, filePixelType, listener, spooler));
}

int32_t AcqMemGetPixelType(TAcqMemHandle handle) {
    return handle->GetPixelType();
}

TAcquisitionMemoryStore<uint32_t>* AcqMemGetStore32(TAcqMemHandle handle) {
    return handle->GetStore32();
}

TAcquisitionMemoryStore<uint16_t>* AcqMemGetStore16(TAcqMemHandle handle) {
    return handle->GetStore16();
}

TCircularBuffer* AcqMemGetCircularBuffer(TAcqMemHandle handle) {
    return handle->GetCircularBuffer();
}

TCircularBufferType<uint32_t>* AcqMemGetCircularBuffer32(TAcqMemHandle handle) {
    return handle->GetCircularBuffer32();
}

TCircularBufferType<uint16_t>* AcqMemGetCircularBuffer16(TAcqMemHandle handle) {
    return handle->GetCircularBuffer16();
}

// Store and buffer pointers obtained from the getters above must not be used after this call. The
// adapters stay in the entry, so the handle can create new stores.
int32_t AcqMemReleaseStores(TAcqMemHandle handle) {
    return handle->ReleaseCurrentObjects();
}

int32_t AcqMemFinishSpooling(TAcqMemHandle handle) {
    handle->FinishSpooling();
    // The fixed 0 does not report on the writes; refused images are counted by
    // AcqMemGetSpoolWriteFailures.
    return 0;
}

uint32_t AcqMemGetSpoolWriteFailures(TAcqMemHandle handle) {
    return handle->GetSpoolWriteFailures();
}

namespace {

template <typename T>
void ImageRange(TAcquisitionMemoryStore<T>* store, uint32_t& first, uint32_t& last) {
    if (store == nullptr) {
        // An empty range is written as first 1 and last 0, so last - first + 1 gives 0 and a loop
        // from first to last does not run. Using 0 for both would read as one image, number 0.
        first = 1;
        last = 0;
        return;
    }
    store->GetImageRange(first, last);
}

}  // namespace

void AcqMemStoreGetImageRange32(TAcquisitionMemoryStore<uint32_t>* store, uint32_t& first,
                                uint32_t& last) {
    ImageRange(store, first, last);
}

void AcqMemStoreGetImageRange16(TAcquisitionMemoryStore<uint16_t>* store, uint32_t& first,
                                uint32_t& last) {
    ImageRange(store, first, last);
}

uint32_t* AcqMemStoreLockImage32(TAcquisitionMemoryStore<uint32_t>* store, uint32_t image) {
    // A caller has to check for null before touching pixels, and to pair a successful lock with an
    // unlock of the same image number.
    return store != nullptr ? store->LockImage(image) : nullptr;
}

uint16_t* AcqMemStoreLockImage16(TAcquisitionMemoryStore<uint16_t>* store, uint32_t image) {
    return store != nullptr ? store->LockImage(image) : nullptr;
}

void AcqMemStoreUnlockImage32(TAcquisitionMemoryStore<uint32_t>* store, uint32_t image) {
    // Ignoring a null store here matches the lock, so a lock and unlock pair needs no check of the
    // store in between.
    if (store != nullptr) {
        store->UnlockImage(image);
    }
}

void AcqMemStoreUnlockImage16(TAcquisitionMemoryStore<uint16_t>* store, uint32_t image) {
    if (store != nullptr) {
        store->UnlockImage(image);
    }
}

void AcqMemBufferUpdate(TCircularBuffer* buffer, uint32_t count) {
    if (buffer != nullptr) {
        buffer->Update(count);
    }
}

uint32_t AcqMemBufferGetCapacity(TCircularBuffer* buffer) {
    // A null buffer gives 0, so code that divides by the capacity or wraps an index with it must
    // check first.
    return buffer != nullptr ? buffer->GetCapacity() : 0;
}
