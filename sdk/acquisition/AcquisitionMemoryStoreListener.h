// What an acquisition-memory store tells about each image it has stored. The head controller
// listens.
#pragma once

#include <cstdint>

class TAcquisitionMemoryStoreListener {
public:
    // Image `imageIndex` is stored; `spooledImageIndex` is its index among the spooled images.
    // Called on the thread that stores the image.
    virtual void OnImage(int32_t imageIndex, int32_t spooledImageIndex) = 0;
    virtual ~TAcquisitionMemoryStoreListener() {}
};
