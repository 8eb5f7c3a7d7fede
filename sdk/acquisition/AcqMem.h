// The acquisition-memory facade of one camera: the stores its acquisitions are kept in take their
// pixel memory from one circular-buffer allocator, the camera's device.
#pragma once

#include "device/CircularBufferAllocator.h"

class TAcqMem {
public:
    // `allocator` (not owned) must outlive the facade.
    explicit TAcqMem(TCircularBufferAllocator& allocator);
    ~TAcqMem();
    TAcqMem(const TAcqMem&) = delete;
    TAcqMem& operator=(const TAcqMem&) = delete;

    // Where the stores take their pixel memory from.
    TCircularBufferAllocator& GetAllocator() const { return mAllocator; }

private:
    TCircularBufferAllocator& mAllocator;
};
