// What an acquisition-memory store tells about each image it takes in. The head controller
// listens.
#pragma once

#include <cstdint>

class TAcquisitionMemoryStoreListener {
public:
    // Image `image` (zero-based) was announced; `parImage` is the zero-based number of its last
    // frame received so far. Called on the thread that drives the circular buffer.
    virtual void OnImage(uint32_t image, uint32_t parImage) = 0;
    virtual ~TAcquisitionMemoryStoreListener() {}
};
