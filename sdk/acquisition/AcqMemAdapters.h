// The adapters through which acquisition memory holds objects of the caller's side: each
// implements the allocator, listener or spooler interface by calling the caller's one callback
// with an op code and the object's opaque context. None owns its context.
#pragma once

#include <cstdint>

#include "acquisition/AcqMemClientDispatch.h"
#include "acquisition/AcquisitionMemoryStoreListener.h"
#include "acquisition/CircularBufferAllocator.h"
#include "acquisition/LegacySpooler.h"

class TCircBufAllocatorIF final : public TCircularBufferAllocator {
public:
    TCircBufAllocatorIF(TAcqMemClientCallback callback, void* context)
        : mp_callback(callback), mp_context(context) {}

    void Allocate(uint32_t*& buffer, uint32_t pixelCount) override;
    void Allocate(uint16_t*& buffer, uint32_t pixelCount) override;
    void Release(uint32_t* buffer) override;
    void Release(uint16_t* buffer) override;
    uint32_t GetMemorySizeMB(uint32_t& sizeMB) override;

    TAcqMemClientCallback GetCallback() const { return mp_callback; }

private:
    TAcqMemClientCallback mp_callback;
    void* mp_context;
};

class TAcquisitionMemoryStoreListenerIF final : public TAcquisitionMemoryStoreListener {
public:
    explicit TAcquisitionMemoryStoreListenerIF(TAcqMemClientCallback callback)
        : mp_callback(callback) {}

    void OnImage(uint32_t image, uint32_t parImage) override;
    // The caller's listener the next images go to (null: none).
    void SetContext(void* context) { mp_context = context; }

private:
    TAcqMemClientCallback mp_callback;
    void* mp_context = nullptr;
};

template <typename T>
class TSpoolerIF final : public TLegacySpooler<T> {
public:
    TSpoolerIF(TAcqMemClientCallback callback, void* context)
        : mp_callback(callback), mp_context(context) {}

    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    bool IsImageSpooled(uint32_t index) override;
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    void GetFileStem(char* out) override;
    void Finish() override;
    uint32_t GetNumberOfImages() override;
    void Reset() override;

private:
    // A cleared record for this spooler.
    TAcqMemClientArgs Args() const;
    bool CallForResult(int32_t op, TAcqMemClientArgs& args) const;

    TAcqMemClientCallback mp_callback;
    void* mp_context;
};

extern template class TSpoolerIF<uint16_t>;
extern template class TSpoolerIF<uint32_t>;
