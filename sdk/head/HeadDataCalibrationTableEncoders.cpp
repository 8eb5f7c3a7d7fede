// The encoders of the channel calibration pages: the three gain table pages and the HR offset
// page (standard and Vexa Ultra forms) and the VGA, PxGA and clamp page; mirrors of their
// decoders.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadProducts.h"
#include "settings/HeadStructureWriter.h"

namespace {

// Tests the signed value before the callers cast it to std::size_t; a negative index cast first
// would become a huge subscript into the record's gain arrays.
bool IsGainIndex(int32_t gainIndex) {
    return gainIndex >= 0 && gainIndex < THeadDescription::kPreAmpGains;
}

}  // namespace

// The productId argument picks the layout, not the record's ProductID, so a page must be encoded
// and decoded with the same id or its values land in the wrong fields.
int32_t THeadData::EncodeGainTableBlock(std::span<uint8_t> page, int32_t gainIndex,
                                        int32_t productId) {
    if (HeadProducts::IsVexaUltra(productId)) {
        return EncodeGainTableBlockExtended(page, gainIndex);
    }
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes) || !IsGainIndex(gainIndex)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    const std::size_t g = static_cast<std::size_t>(gainIndex);
    for (std::size_t channel = 0; channel < 4; ++channel) {
        for (std::size_t speed = 0; speed < 4; ++speed) {
            // A channel owns 64 bytes: four runs of 16, one int32 per speed in each. Channel 2 at
            // speed 3 gives 128 + 12 = 140, so its values go to 140, 156, 172 and 188. Channel 3
            // at speed 3 ends on byte 255, which is why a whole page is required.
            const std::size_t offset = 64 * channel + 4 * speed;
            block.Write<int32_t>(offset, d.ChNormal[g][channel][speed]);
            block.Write<int32_t>(offset + 16, d.ChMin[g][channel][speed]);
            block.Write<int32_t>(offset + 32, d.ChMax[g][channel][speed]);
            block.Write<int32_t>(offset + 48, d.ChRange[g][channel][speed]);
        }
    }
    return 0;
}

// Stores the channel 0 rows only; the ADC2 tables take the second half of the page. Tables start
// 32 bytes apart, so a longer row would overwrite the start of the next one.
int32_t THeadData::EncodeGainTableBlockExtended(std::span<uint8_t> page, int32_t gainIndex) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes) || !IsGainIndex(gainIndex)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    const std::size_t g = static_cast<std::size_t>(gainIndex);
    block.WriteTable(d.ChNormal[g][0], 0);
    block.WriteTable(d.ChMin[g][0], 32);
    block.WriteTable(d.ChMax[g][0], 64);
    block.WriteTable(d.ChRange[g][0], 96);
    block.WriteTable(d.ChNormalADC2[g][0], 128);
    block.WriteTable(d.ChMinADC2[g][0], 160);
    block.WriteTable(d.ChMaxADC2[g][0], 192);
    block.WriteTable(d.ChRangeADC2[g][0], 224);
    return 0;
}

int32_t THeadData::EncodeHROffsetBlock(std::span<uint8_t> page, int32_t productId) {
    if (HeadProducts::IsVexaUltra(productId)) {
        return EncodeHROffsetBlockExtended(page);
    }
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kHROffsetBlockBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    for (std::size_t channel = 0; channel < 4; ++channel) {
        for (std::size_t g = 0; g < 3; ++g) {
            // Ranges land in the upper half of the following group's 16 bytes, so no write covers
            // another. Bytes 8 to 15 and 192 to 199 belong to no value and keep what the caller
            // put there.
            const std::size_t group = 16 * (3 * channel + g);
            for (std::size_t speed = 0; speed < 4; ++speed) {
                block.Write<int16_t>(group + 2 * speed, d.ChHROffset[g][channel][speed]);
                block.Write<int16_t>(group + 24 + 2 * speed, d.ChHRRange[g][channel][speed]);
            }
        }
    }
    return 0;
}

// This form has no place for ChHRRange: the ranges in the record are not written.
int32_t THeadData::EncodeHROffsetBlockExtended(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kHROffsetBlockExtendedBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    for (std::size_t g = 0; g < 3; ++g) {
        block.WriteTable(d.ChHROffset[g][0], 16 * g);
        block.WriteTable(d.ChHROffsetADC2[g][0], 48 + 16 * g);
    }
    return 0;
}

int32_t THeadData::EncodeFrontEndGainBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kFrontEndGainBlockBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    for (std::size_t channel = 0; channel < 4; ++channel) {
        for (std::size_t first = 0; first < 2; ++first) {
            // The clamp run starts 8 bytes into the next group, between that group's VGA and PxGA
            // runs. No run may therefore exceed 8 bytes.
            const std::size_t group = 24 * (2 * channel + first);
            block.WriteTable(d.ChVGA[first][channel], group);
            block.WriteTable(d.ChPxGA[first][channel], group + 16);
            block.WriteTable(d.ChClamp[first][channel], group + 32);
        }
    }
    return 0;
}
