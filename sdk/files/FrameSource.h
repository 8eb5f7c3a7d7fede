// What an image needs of an outside source that lends it the floating-point pixels of its
// frames instead of frames of its own.
#pragma once

#include <cstdint>

class TFrameSource {
public:
    virtual ~TFrameSource() = default;
    // The pixels of frame `index` (from 0) as pixels-per-frame floats, valid until ReleaseFrame.
    virtual float* GetFrame(uint32_t index) = 0;
    // Ends the loan of frame `index`.
    virtual void ReleaseFrame(uint32_t index) = 0;
    // Called once by the image that holds the source when the image goes.
    virtual void Release() = 0;

protected:
    TFrameSource() = default;
    TFrameSource(const TFrameSource&) = default;
    TFrameSource& operator=(const TFrameSource&) = default;
};
