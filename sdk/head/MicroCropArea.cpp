// Fitting the detector size in use to the crop area before a readout pattern is built: the crop
// record learns the full size, and crop-capable heads read out the crop rectangle.
#include <algorithm>

#include "head/Micro.h"
#include "settings/AcqData.h"

namespace {

bool IsFrameTransferSeriesMode(int32_t acquisitionMode) {
    return acquisitionMode == 6 || acquisitionMode == 7;
}

// A crop extent at or below 0 (an end before its start) means no crop: the full size.
int32_t CropExtent(int32_t extent, int32_t fullSize) {
    return extent > 0 ? extent : fullSize;
}

}  // namespace

void Micro::ApplyCropArea(TAcqData& settings) {
    TCropMode& crop = settings.crop;
    if (crop.GetOriginalCCDXSize() == 0) {
        crop.SetOriginalCCDXSize(settings.no_horizontal_pixels);
        crop.SetCropXEnd(settings.no_horizontal_pixels);
    }
    if (crop.GetOriginalCCDYSize() == 0) {
        crop.SetOriginalCCDYSize(settings.no_vertical_pixels);
        crop.SetCropYEnd(settings.no_vertical_pixels);
    }
    if (!GetCropFlag()) {
        return;
    }
    const int32_t acquisitionMode = settings.mode;
    if (settings.ChipType == 1) {
        if (!IsFrameTransferSeriesMode(acquisitionMode)) {
            crop.SetCropXEnd(crop.GetOriginalCCDXSize());
        }
    } else if (crop.GetCropXSize() <= 0) {
        crop.SetCropXEnd(settings.no_horizontal_pixels);
    }
    if (crop.GetCropYSize() <= 0) {
        crop.SetCropYEnd(settings.no_vertical_pixels);
    }
    if (crop.IsCropModeEnabled() &&
        (settings.readout_mode <= 4 || IsFrameTransferSeriesMode(acquisitionMode))) {
        settings.no_horizontal_pixels = CropExtent(crop.GetCropXSize(), crop.GetOriginalCCDXSize());
        settings.no_vertical_pixels = CropExtent(crop.GetCropYSize(), crop.GetOriginalCCDYSize());
    } else {
        settings.no_horizontal_pixels = crop.GetOriginalCCDXSize();
        settings.no_vertical_pixels = crop.GetOriginalCCDYSize();
    }
}
