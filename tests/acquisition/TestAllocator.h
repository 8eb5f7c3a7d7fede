// A circular-buffer allocator over heap memory of a given size, for tests of acquisition memory
// without a camera device: it counts what it is asked and can refuse.
#pragma once

#include <cstdint>
#include <memory>

#include "acquisition/CircularBufferAllocator.h"

namespace OrvelTest {

class TestAllocator final : public TCircularBufferAllocator {
public:
    explicit TestAllocator(uint32_t sizeMB)
        : sizeMB(sizeMB), mMemory(std::make_unique<uint32_t[]>(uint64_t{sizeMB} * 262144 + 1)) {}

    void Allocate(uint32_t*& buffer, uint32_t pixelCount) override {
        buffer = Grant(uint64_t{pixelCount} * 4) ? mMemory.get() : nullptr;
        lastPixelCount = pixelCount;
    }
    void Allocate(uint16_t*& buffer, uint32_t pixelCount) override {
        buffer =
            Grant(uint64_t{pixelCount} * 2) ? reinterpret_cast<uint16_t*>(mMemory.get()) : nullptr;
        lastPixelCount = pixelCount;
    }
    void Release(uint32_t*) override { ++releases; }
    void Release(uint16_t*) override { ++releases; }
    uint32_t GetMemorySizeMB(uint32_t& size) override {
        size = sizeMB;
        return 20002;
    }

    uint32_t* Memory32() const { return mMemory.get(); }
    uint16_t* Memory16() const { return reinterpret_cast<uint16_t*>(mMemory.get()); }

    uint32_t sizeMB;
    bool refuse = false;
    // Memory is given even for a size of 0 MiB when set.
    bool giveAnyway = false;
    size_t allocations = 0;
    size_t releases = 0;
    uint32_t lastPixelCount = 0;

private:
    bool Grant(uint64_t bytes) {
        ++allocations;
        if (refuse) {
            return false;
        }
        return giveAnyway || bytes <= uint64_t{sizeMB} * 1048576;
    }

    std::unique_ptr<uint32_t[]> mMemory;
};

}  // namespace OrvelTest
