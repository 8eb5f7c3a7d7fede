// One frame of an image: it owns its typed pixel store and lends the pixels out as floats,
// making one floating-point snapshot for integer stores while loans are outstanding.
#pragma once

#include <cstdint>
#include <memory>

#include "files/DataStore.h"

class Frame {
public:
    // A store of `pixelType` (0, 1 or 2; std::invalid_argument otherwise) with `pixelCount`
    // pixels, all 0 when `clear` is set. Throws std::bad_alloc when the memory is not there.
    Frame(int32_t pixelType, uint32_t pixelCount, bool clear);
    virtual ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The pixels as pixel-count floats: the store's own buffer for a floating-point store
    // (writes reach the frame), else a snapshot taken at the first outstanding loan (writes
    // do not). Pair each call with ReleaseFloatData; the pointer stays valid until then.
    float* GetFloatData();
    // Ends one loan; the snapshot goes when the last loan ends.
    void ReleaseFloatData();

    DataStore& GetStore() { return *mStore; }
    const DataStore& GetStore() const { return *mStore; }
    // Outstanding loans of the snapshot.
    int32_t GetLockCount() const { return miLockCount; }
    bool HasFloatCopy() const { return mFloatCopy != nullptr; }

private:
    std::unique_ptr<DataStore> mStore;
    std::unique_ptr<DataStore> mFloatCopy;
    int32_t miLockCount = 0;
};
