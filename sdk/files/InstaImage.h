// The complete image of one acquisition as a SIF file stores it: the acquisition header, the
// image with its calibration, and the IRIG record. Writes the three SIF records of an image
// back to back and the image's part of the metadata block.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "files/CalibImage.h"
#include "files/IRIGData.h"
#include "files/InstaImageData.h"

class TInstaImage : public TInstaImageData, public TCalibImage {
public:
    // No geometry: acquisition mode 0, read mode 4, image 1 x 1.
    TInstaImage();
    // The geometry as TCalibImage takes it; the header is then initialised from it.
    TInstaImage(TImageArea imageArea, uint32_t subImageCount, const TSubImageArea* subImages,
                uint32_t frameCount, bool externalData, bool allocate, int32_t pixelType);

    TIRIGData& GetIRIG() { return mIRIG; }

    // Adds "TInstaImageData", "TInstaImage" (IRIG flag and, when set, its text) and
    // "TCalibImage" as siblings at the builder's current node. Returns true.
    bool WriteXML(TSifDataXML& builder);

    // Record 65567, the calibration record 65540 and the image-structure record 65541, with
    // nothing between them.
    friend std::ostream& operator<<(std::ostream& stream, TInstaImage& image);

private:
    // The header's reset values with the averaging values 0, then acquisition mode, image size
    // and read mode derived from the geometry.
    void InitialiseHeader();
    uint8_t DerivedReadMode() const;

    TIRIGData mIRIG;
};
