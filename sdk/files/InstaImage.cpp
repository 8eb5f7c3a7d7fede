// Header initialisation from the geometry, the SIF record order and the image's XML elements.
#include "files/InstaImage.h"

#include <ostream>

#include "files/SifDataXML.h"

namespace {

enum TReadModeCode : uint8_t {
    kFullVerticalBinning = 0,
    kMultiTrack = 1,
    kRandomTrack = 2,
    kSingleTrack = 3,
    kImage = 4,
};

// Both bounds belong to the range, hence the 1: 1 to 1024 gives 1024. The 64-bit sum keeps widely
// spaced bounds from overflowing before the cast.
int32_t Extent(int32_t from, int32_t to) {
    return static_cast<int32_t>(static_cast<int64_t>(to) - from + 1);
}

}  // namespace

TInstaImage::TInstaImage() {
    InitialiseHeader();
}

TInstaImage::TInstaImage(TImageArea imageArea, uint32_t subImageCount,
                         const TSubImageArea* subImages, uint32_t frameCount, bool externalData,
                         bool allocate, int32_t pixelType)
    : TCalibImage(imageArea, subImageCount, subImages, frameCount, externalData, allocate,
                  pixelType) {
    InitialiseHeader();
}

void TInstaImage::InitialiseHeader() {
    // Reset clears the image size, so it must come before the geometry is applied. It leaves the
    // averaging fields untouched, which is why they are set here.
    Reset();
    miAveragingFilterMode = 0;
    miAveragingFactor = 0;
    miAveragingFrameCount = 0;
    mAcquisitionMode = GetNumberOfFrames() > 1 ? 3 : 0;
    const TImageArea area = GetImageArea();
    miImageWidth = Extent(area.left, area.right);
    miImageHeight = Extent(area.bottom, area.top);
    // Comes last because the derivation compares the first sub-image with the width and height
    // just set.
    mReadMode = DerivedReadMode();
}

uint8_t TInstaImage::DerivedReadMode() const {
    if (GetNumberOfSubImages() > 1) {
        return kMultiTrack;
    }
    if (mSubImages.empty()) {
        return kImage;
    }
    const TSubImageArea& first = mSubImages.front();
    if (GetNumberOfRows() > 1) {
        if (first.left != 1) {
            return kRandomTrack;
        }
        return first.bottom == 1 ? kImage : kMultiTrack;
    }
    // On a 1024 x 256 image, a single-row sub-image over columns 1 to 1024 and rows 1 to 256 gives
    // 0; rows 100 to 120 give 3, and columns 10 to 1024 give 2.
    if (first.right == miImageWidth && first.left == 1) {
        return first.top == miImageHeight && first.bottom == 1 ? kFullVerticalBinning
                                                               : kSingleTrack;
    }
    return kRandomTrack;
}

bool TInstaImage::WriteXML(TSifDataXML& builder) {
    TInstaImageData::WriteXML(builder);
    builder.OpenElement("TInstaImage");
    builder.AddValue("IRIGAvailable", mIRIG.IsAvailable() ? 1 : 0);
    if (mIRIG.IsAvailable()) {
        builder.AddValue("IRIGData", mIRIG.GetText());
    }
    builder.CloseElement();
    TCalibImage::WriteXML(builder);
    return true;
}

std::ostream& operator<<(std::ostream& stream, TInstaImage& image) {
    // The casts select each base's own writer; without them the call would come back to this
    // operator.
    stream << static_cast<TInstaImageData&>(image);
    return stream << static_cast<TCalibImage&>(image);
}
