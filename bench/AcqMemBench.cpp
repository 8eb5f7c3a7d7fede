// Speed of the acquisition memory's image paths on 1 MP images cycling through more memory than
// the last-level cache holds: the fixed store's copy-in from the circular buffer, and the
// read-out the API's data retrieval does (lock, copy 16->16, 32->32 or 16->32, unlock), each
// beside memcpy of the same destination bytes over the same memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "WorkingSet.h"
#include "acquisition/AcqMem.h"

namespace {

constexpr uint32_t kImagePixels = 1024 * 1024;
constexpr uint64_t kMiB = kBenchMiB;

// The camera device's acquisition buffer, in place of a device.
class RingMemory final : public TCircularBufferAllocator {
public:
    explicit RingMemory(uint64_t bytes)
        : mSizeMB(static_cast<uint32_t>(bytes / kMiB)),
          mMemory(std::make_unique<uint32_t[]>(bytes / 4)) {}

    void Allocate(uint32_t*& buffer, uint32_t pixelCount) override {
        buffer = uint64_t{pixelCount} * 4 <= uint64_t{mSizeMB} * kMiB ? mMemory.get() : nullptr;
    }
    void Allocate(uint16_t*& buffer, uint32_t pixelCount) override {
        buffer = uint64_t{pixelCount} * 2 <= uint64_t{mSizeMB} * kMiB
                     ? reinterpret_cast<uint16_t*>(mMemory.get())
                     : nullptr;
    }
    void Release(uint32_t*) override {}
    void Release(uint16_t*) override {}
    uint32_t GetMemorySizeMB(uint32_t& sizeMB) override {
        sizeMB = mSizeMB;
        return 20002;
    }

    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(mMemory.get()); }

private:
    uint32_t mSizeMB;
    std::unique_ptr<uint32_t[]> mMemory;
};

template <typename T>
int32_t CreateFixedStore(TAcqMem& memory, uint32_t images) {
    if constexpr (sizeof(T) == 2) {
        return memory.CreateFixedStore16(images, kImagePixels, 1, nullptr, nullptr);
    } else {
        return memory.CreateFixedStore32(images, kImagePixels, 1, nullptr, nullptr);
    }
}

template <typename T>
TAcquisitionMemoryStore<T>* StoreOf(const TAcqMem& memory) {
    if constexpr (sizeof(T) == 2) {
        return memory.GetStore16Handle()->mp_store;
    } else {
        return memory.GetStore32Handle()->mp_store;
    }
}

// A fixed store of more images than the cache holds, over a ring of as many bytes.
template <typename T>
struct FixedStoreRig {
    FixedStoreRig() : ring(WorkingSetBytes()), memory(&ring) {
        images = static_cast<uint32_t>(WorkingSetBytes() / (kImagePixels * sizeof(T)));
        if (CreateFixedStore<T>(memory, images) != TAcqMem::kCreated) {
            images = 0;
            return;
        }
        slots = memory.GetCircularBuffer()->GetCapacity();
        std::memset(ring.Bytes(), 1, uint64_t{slots} * kImagePixels * sizeof(T));
    }

    // Announces every image of the store once.
    void Fill() {
        for (uint32_t frame = 1; frame <= images; ++frame) {
            memory.GetCircularBuffer()->Update(frame);
        }
    }

    RingMemory ring;
    TAcqMem memory;
    uint32_t images = 0;
    uint32_t slots = 0;
};

// Each iteration announces one image: the store copies it out of its ring slot. A new series
// starts (the set reused) when the store is full.
template <typename T>
void BM_FixedStoreCopyIn(benchmark::State& state) {
    FixedStoreRig<T> rig;
    if (rig.images == 0) {
        state.SkipWithError("no store");
        return;
    }
    // One series first: the store's memory is mapped before the timing starts.
    rig.Fill();
    CreateFixedStore<T>(rig.memory, rig.images);
    uint32_t frame = 0;
    for (auto _ : state) {
        if (frame == rig.images) {
            CreateFixedStore<T>(rig.memory, rig.images);
            frame = 0;
        }
        rig.memory.GetCircularBuffer()->Update(++frame);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImagePixels * sizeof(T));
}

// memcpy of the same bytes from the same ring slots into memory of the store's size.
template <typename T>
void BM_MemcpyCopyIn(benchmark::State& state) {
    RingMemory ring(WorkingSetBytes());
    const uint64_t imageBytes = uint64_t{kImagePixels} * sizeof(T);
    const uint64_t images = WorkingSetBytes() / imageBytes;
    const uint64_t slots = uint64_t{(WorkingSetBytes() / kMiB) * kMiB} / imageBytes;
    std::memset(ring.Bytes(), 1, slots * imageBytes);
    std::vector<std::unique_ptr<T[]>> store(images);
    for (auto& image : store) {
        image = std::make_unique<T[]>(kImagePixels);
    }
    uint64_t k = 0;
    for (auto _ : state) {
        std::memcpy(store[k % images].get(), ring.Bytes() + (k % slots) * imageBytes, imageBytes);
        benchmark::ClobberMemory();
        ++k;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * imageBytes));
}

// GetAcquiredData-style: lock an image, copy it into the caller's buffer of pixel type D,
// unlock.
template <typename T, typename D>
void BM_FixedStoreReadOut(benchmark::State& state) {
    FixedStoreRig<T> rig;
    if (rig.images == 0) {
        state.SkipWithError("no store");
        return;
    }
    rig.Fill();
    TAcquisitionMemoryStore<T>* const store = StoreOf<T>(rig.memory);
    std::vector<D> destination(kImagePixels);
    uint32_t image = 0;
    for (auto _ : state) {
        const T* const pixels = store->LockImage(image);
        if constexpr (sizeof(T) == sizeof(D)) {
            std::memcpy(destination.data(), pixels, kImagePixels * sizeof(D));
        } else {
            std::copy_n(pixels, kImagePixels, destination.data());
        }
        store->UnlockImage(image);
        benchmark::ClobberMemory();
        image = image + 1 == rig.images ? 0 : image + 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImagePixels * sizeof(D));
}

// memcpy of the destination's bytes from the same store memory into the same buffer (for a wider
// destination, from as many images as its bytes take).
template <typename T, typename D>
void BM_MemcpyReadOut(benchmark::State& state) {
    FixedStoreRig<T> rig;
    if (rig.images == 0) {
        state.SkipWithError("no store");
        return;
    }
    rig.Fill();
    TAcquisitionMemoryStore<T>* const store = StoreOf<T>(rig.memory);
    // Destination bytes span this many of the store's images.
    constexpr uint32_t kSpan = sizeof(D) / sizeof(T);
    std::vector<D> destination(kImagePixels);
    uint32_t image = 0;
    for (auto _ : state) {
        auto* const bytes = reinterpret_cast<uint8_t*>(destination.data());
        for (uint32_t k = 0; k < kSpan; ++k) {
            std::memcpy(bytes + uint64_t{k} * kImagePixels * sizeof(T), store->LockImage(image + k),
                        kImagePixels * sizeof(T));
        }
        benchmark::ClobberMemory();
        image = image + 2 * kSpan > rig.images ? 0 : image + kSpan;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImagePixels * sizeof(D));
}

BENCHMARK(BM_FixedStoreCopyIn<uint16_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyCopyIn<uint16_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedStoreCopyIn<uint32_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyCopyIn<uint32_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedStoreReadOut<uint16_t, uint16_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyReadOut<uint16_t, uint16_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedStoreReadOut<uint32_t, uint32_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyReadOut<uint32_t, uint32_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixedStoreReadOut<uint16_t, uint32_t>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyReadOut<uint16_t, uint32_t>)->Unit(benchmark::kMicrosecond);

}  // namespace
