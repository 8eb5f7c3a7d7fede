// Crop-size computation and the text form of the crop record in saved image information.
#include "settings/CropMode.h"

int TCropMode::GetCropXSize() const {
    // Both corners are inclusive, hence the + 1: start 1 and end 512 give 512, while the default
    // corners 1 and 0 give 0.
    mCropXSize = mCropXEnd - mCropXStart + 1;
    return mCropXSize;
}

int TCropMode::GetCropYSize() const {
    mCropYSize = mCropYEnd - mCropYStart + 1;
    return mCropYSize;
}

std::ostream& operator<<(std::ostream& stream, const TCropMode& crop) {
    stream << TCropMode::kTextVersion;
    stream << ' ' << (crop.IsCropModeEnabled() ? 1 : 0);
    stream << ' ' << crop.GetOriginalCCDXSize() << ' ' << crop.GetOriginalCCDYSize();
    // These two getters write the mutable cached sizes, so even printing a const record updates
    // it.
    stream << ' ' << crop.GetCropXSize() << ' ' << crop.GetCropYSize();
    stream << ' ' << crop.GetHorizontalBinning() << ' ' << crop.GetVerticalBinning();
    stream << ' ' << crop.GetCropXStart() << ' ' << crop.GetCropYStart();
    return stream;
}
