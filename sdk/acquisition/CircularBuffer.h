// The acquisition memory's circular buffer as the camera device sees it: a ring of image slots
// over the device's acquisition buffer that the device tells how many frames it has written.
#pragma once

#include <cstdint>

class TCircularBuffer {
public:
    // `count` frames have been written since the last Reset.
    virtual void Update(uint32_t count) = 0;
    // True when the buffer has its memory.
    virtual bool IsValid() = 0;
    // The next Update counts from frame 0 again.
    virtual void Reset() = 0;
    // The number of image slots.
    virtual uint32_t GetCapacity() = 0;
    virtual uint32_t GetFramesPerImage() = 0;

protected:
    // A buffer is destroyed through its own type.
    ~TCircularBuffer() = default;
};
