// The binning limits of the image read mode of one settings record: what GetMaximumBinning and
// GetMinimumImageLength report for a camera, worked out from the record and the head's product
// id alone, so the settings derivation can ask them of the record it derives whichever camera
// is current.
#pragma once

#include <cstdint>

class TAcqData;

class TImageBinningLimits {
public:
    // Horizontal limit of heads outside the sequencer family.
    static constexpr int32_t kFixedHorizontalBinning = 64;

    // The record must outlive the limits.
    TImageBinningLimits(const TAcqData& acqData, int32_t productId)
        : mAcqData(acqData), mProductId(productId) {}

    // A Kolm-XL head whose port mode reads all ports.
    bool IsMultiPortReadout() const;
    // The smallest number of binned columns an image row keeps: on a Kolm-XL head 4 with
    // multi-port readout, else 2; on other sequencer-family heads the pipeline depth of the AD
    // channel that owns the selected horizontal speed, plus 3 for a "736" head; at least 1.
    int32_t MinimumImageLength() const;
    // 64; on a sequencer-family head the detector width over the minimum image length.
    int32_t MaximumHorizontalBinning() const;
    // The detector height, halved with multi-port readout.
    int32_t MaximumVerticalBinning() const;
    // The pipeline depth of the AD channel that owns the record's selected horizontal speed; 0
    // when the selection names no channel.
    static int32_t SelectedChannelPipeline(const TAcqData& acqData);

private:
    const TAcqData& mAcqData;
    const int32_t mProductId;
};
