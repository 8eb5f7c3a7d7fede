// The image of one acquisition built from its geometry: the image area and the sub-image table
// give the sub-image offsets and the pixel counts, and on request the frame storage.
#pragma once

#include <cstdint>

#include "files/OrvelImageData.h"

class TOrvelImage : public TOrvelImageData {
public:
    TOrvelImage() = default;
    // Copies the area and `subImageCount` entries of `subImages`, works out the offsets and the
    // pixels per frame and in total, and zero-filled frame times and time stamps for
    // `frameCount` frames. With `allocate` it makes cleared frames of `pixelType` (one when
    // `externalData`); with a frame count of 0 it then drops the per-frame arrays and the
    // sub-image table (the count stays). Throws std::invalid_argument for a binning below 1, a
    // null table with a count, a sub-image of negative extent, or a sub-image or frame of more
    // than 2^32 - 1 pixels; std::bad_alloc when memory is short.
    TOrvelImage(TImageArea imageArea, uint32_t subImageCount, const TSubImageArea* subImages,
                uint32_t frameCount, bool externalData, bool allocate, int32_t pixelType);

    TImageArea GetImageArea() const { return mImageArea; }
    uint32_t GetNumberOfSubImages() const { return miSubImageCount; }
    // The binned rows: one sub-image's own quotient (whatever its sign), else the sum of the
    // positive quotients; sub-images with a vertical binning below 1 count none.
    int32_t GetNumberOfRows() const;

    // Adds the element "TOrvelImage" holding the image data's element; returns true.
    bool WriteXML(TSifDataXML& builder) const;
};

// The sub-image's pixel count: its whole area divided once by the binning product. Throws
// std::invalid_argument for a binning below 1, a negative extent or more than 2^32 - 1 pixels.
uint32_t SubImagePixelCount(const TSubImageArea& area);
