// The flat handle interface in front of the acquisition-memory managers: free functions over an
// opaque manager handle and plain values. A process-wide registry ties each handle to the
// adapters through which its manager reaches the caller's objects (allocator, listener,
// spoolers), which cross only as opaque contexts that come back through the caller's callback.
#pragma once

#include <cstdint>

#include "acquisition/AcqMemClientDispatch.h"
#include "acquisition/AcqMemConfig.h"
#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBuffer.h"
#include "acquisition/CircularBufferType.h"
#include "acquisition/LegacySpooler.h"

class TAcqMemManager;

// A manager handle: the manager's address. Only AcqMemCreate makes one.
using TAcqMemHandle = TAcqMemManager*;

// Store-creation results of the handle interface.
inline constexpr int32_t kAcqMemCreated = 0;
inline constexpr int32_t kAcqMemFailed = 1;          // a failure without a code of its own
inline constexpr int32_t kAcqMemNoImageMemory = 2;   // the manager's 1
inline constexpr int32_t kAcqMemManagerResult2 = 4;  // the manager's 2
inline constexpr int32_t kAcqMemNoBufferMemory = 5;  // the manager's 3
inline constexpr int32_t kAcqMemManagerResult4 = 6;  // the manager's 4 (spooled stores)
inline constexpr int32_t kAcqMemManagerResult5 = 7;  // the manager's 5 (spooled stores)

// A new manager whose circular buffers take memory from the caller's allocator `context` through
// `callback`. The standard out-of-memory exception leaves it, with nothing registered.
TAcqMemHandle AcqMemCreate(TAcqMemClientCallback callback, void* context);
// Destroys the manager and its adapters; a handle without an entry does nothing.
void AcqMemDestroy(TAcqMemHandle handle);

void AcqMemGetConfig(TAcqMemHandle handle, TAcqMemConfigExchange& exchange);
void AcqMemSetConfig(TAcqMemHandle handle, const TAcqMemConfigExchange& exchange);

// The entry's listener adapter, now passing images to `listenerContext` (the caller's
// TAcquisitionMemoryStoreListener, or null: none); null for an unknown handle.
TAcquisitionMemoryStoreListener* AcqMemBindListener(TAcqMemHandle handle, void* listenerContext);
// A new adapter over the caller's spooler `spoolerContext`, replacing the entry's spooler
// adapters; null for an unknown handle.
TLegacySpooler<uint32_t>* AcqMemCreateSpoolerAdapter32(TAcqMemHandle handle, void* spoolerContext);
TLegacySpooler<uint16_t>* AcqMemCreateSpoolerAdapter16(TAcqMemHandle handle, void* spoolerContext);

// Store creations (results above). The listener context is the caller's
// TAcquisitionMemoryStoreListener; a spooler context its TLegacySpooler of the pixel type.
int32_t AcqMemCreateFixedStore32(TAcqMemHandle handle, uint32_t numberOfImages, uint32_t imageSize,
                                 uint32_t framesPerImage, void* listenerContext,
                                 uint32_t** externalImages);
int32_t AcqMemCreateFixedStore16(TAcqMemHandle handle, uint32_t numberOfImages, uint32_t imageSize,
                                 uint32_t framesPerImage, void* listenerContext,
                                 uint16_t** externalImages);
int32_t AcqMemCreateCircularStore32(TAcqMemHandle handle, uint32_t imageSize,
                                    uint32_t framesPerImage, void* listenerContext);
int32_t AcqMemCreateCircularStore16(TAcqMemHandle handle, uint32_t imageSize,
                                    uint32_t framesPerImage, void* listenerContext);
int32_t AcqMemCreateSpooledStore32(TAcqMemHandle handle, uint32_t numberOfImages,
                                   uint32_t imageSize, uint32_t framesPerImage,
                                   const char* fileStem, int32_t filePixelType,
                                   void* listenerContext, void* spoolerContext);
int32_t AcqMemCreateSpooledStore16(TAcqMemHandle handle, uint32_t numberOfImages,
                                   uint32_t imageSize, uint32_t framesPerImage,
                                   const char* fileStem, int32_t filePixelType,
                                   void* listenerContext, void* spoolerContext);

// 0 no store, 1 a 32-bit store, 2 a 16-bit store.
int32_t AcqMemGetPixelType(TAcqMemHandle handle);
// Store and buffer handles: valid until the next store creation or AcqMemDestroy.
TAcquisitionMemoryStore<uint32_t>* AcqMemGetStore32(TAcqMemHandle handle);
TAcquisitionMemoryStore<uint16_t>* AcqMemGetStore16(TAcqMemHandle handle);
TCircularBuffer* AcqMemGetCircularBuffer(TAcqMemHandle handle);
TCircularBufferType<uint32_t>* AcqMemGetCircularBuffer32(TAcqMemHandle handle);
TCircularBufferType<uint16_t>* AcqMemGetCircularBuffer16(TAcqMemHandle handle);
// 0.
int32_t AcqMemFinishSpooling(TAcqMemHandle handle);
// Releases the stores, the ring and every spooler chain (queued writes dropped, a write in
// flight waited out), so external spoolers may go. 0.
int32_t AcqMemReleaseStores(TAcqMemHandle handle);
// Images the current spooled chain's spoolers refused since it was built or reset.
uint32_t AcqMemGetSpoolWriteFailures(TAcqMemHandle handle);

// The store's operations; a null store handle reads as an empty store.
void AcqMemStoreGetImageRange32(TAcquisitionMemoryStore<uint32_t>* store, uint32_t& first,
                                uint32_t& last);
void AcqMemStoreGetImageRange16(TAcquisitionMemoryStore<uint16_t>* store, uint32_t& first,
                                uint32_t& last);
uint32_t* AcqMemStoreLockImage32(TAcquisitionMemoryStore<uint32_t>* store, uint32_t image);
uint16_t* AcqMemStoreLockImage16(TAcquisitionMemoryStore<uint16_t>* store, uint32_t image);
void AcqMemStoreUnlockImage32(TAcquisitionMemoryStore<uint32_t>* store, uint32_t image);
void AcqMemStoreUnlockImage16(TAcquisitionMemoryStore<uint16_t>* store, uint32_t image);

// The buffer's Update and GetCapacity; a null buffer handle does nothing and holds 0 slots.
void AcqMemBufferUpdate(TCircularBuffer* buffer, uint32_t count);
uint32_t AcqMemBufferGetCapacity(TCircularBuffer* buffer);
