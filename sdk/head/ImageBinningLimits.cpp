// Binning limits of the image read mode from a settings record.
#include "head/ImageBinningLimits.h"

#include <algorithm>

#include "settings/AcqData.h"
#include "settings/HeadProducts.h"

namespace {

// Every limit is worked out from the record at the moment of the call, with nothing cached, so a
// changed record shows up at once. The port mode and product id, or else the pipeline depth of the
// selected channel, give the minimum image length. The horizontal limit divides the detector width
// by that length, while the vertical limit depends on the port mode alone.
constexpr int32_t kKolmXLSinglePortLength = 2;
constexpr int32_t kKolmXLMultiPortLength = 4;
constexpr int32_t kLongPipelineExtra = 3;  // columns the "736" heads' pipeline adds

}  // namespace

bool TImageBinningLimits::IsMultiPortReadout() const {
    return HeadProducts::IsKolmXL(mProductId) && mAcqData.mPortMode.IsAllPorts();
}

int32_t TImageBinningLimits::SelectedChannelPipeline(const TAcqData& acqData) {
    const int32_t speeds =
        std::clamp(acqData.number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
    // Two lookups in a row, speed index to channel number to channel; each index is range-checked
    // before it is used on its array.
    const int32_t selected = acqData.readout_index;
    if (selected < 0 || selected >= speeds) {
        return 0;
    }
    const int32_t channel = acqData.readout_channel[selected];
    if (channel < 0 || channel >= TAcqData::kChannels) {
        return 0;
    }
    return acqData.mADChannel[channel].mPipeLine;
}

int32_t TImageBinningLimits::MinimumImageLength() const {
    if (HeadProducts::IsKolmXL(mProductId)) {
        return IsMultiPortReadout() ? kKolmXLMultiPortLength : kKolmXLSinglePortLength;
    }
    if (mAcqData.bVexa == 0) {
        return 1;
    }
    // 64-bit, so that adding 3 to a very large depth cannot overflow before the clamp. A depth of
    // 0 ends as 1, or as 3 on a "736" head.
    int64_t length = SelectedChannelPipeline(mAcqData);
    if (mAcqData.HeadNameContains("736")) {
        length += kLongPipelineExtra;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(length, 1, INT32_MAX));
}

int32_t TImageBinningLimits::MaximumHorizontalBinning() const {
    if (mAcqData.bVexa == 0) {
        return kFixedHorizontalBinning;
    }
    // A detector 1024 pixels wide with a minimum length of 4 gives 256; the division rounds down.
    return mAcqData.no_horizontal_pixels / std::max(MinimumImageLength(), 1);
}

int32_t TImageBinningLimits::MaximumVerticalBinning() const {
    const int32_t rows = mAcqData.no_vertical_pixels;
    return IsMultiPortReadout() ? rows / 2 : rows;
}
