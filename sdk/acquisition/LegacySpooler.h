// The contract through which a spooled store hands finished images to disk and reads them back;
// the image-file spoolers implement it, over 16-bit, 32-bit and (compressed streams) 8-bit data.
#pragma once

#include <cstdint>

template <typename T>
class TLegacySpooler {
public:
    virtual ~TLegacySpooler() {}
    // Stores image `index` of the series from `pixels` values at `data`; true when stored.
    virtual bool WriteImage(uint32_t index, const T* data, uint32_t pixels) = 0;
    // The pixels stored for image `index`; true when known.
    virtual bool GetImageFileSize(uint32_t index, uint32_t& size) = 0;
    virtual bool IsImageSpooled(uint32_t index) = 0;
    // Copies at most `pixels` values of image `index` into `data`; true when done.
    virtual bool ReadImage(uint32_t index, T* data, uint32_t pixels) = 0;
    // Copies the file stem with its terminator into `out` (256 characters).
    virtual void GetFileStem(char* out) = 0;
    // The series is complete.
    virtual void Finish() = 0;
    // One more than the last image written; 0 after construction or Reset.
    virtual uint32_t GetNumberOfImages() = 0;
    // Forgets the series; repeated calls change nothing.
    virtual void Reset() = 0;
};
