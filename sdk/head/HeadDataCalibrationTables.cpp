// The channel calibration pages of the head structure: the three gain table pages, the HR
// offset page (each in a standard and a Vexa Ultra form) and the VGA, PxGA and clamp page.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadProducts.h"
#include "settings/HeadStructureReader.h"

namespace {

// Every gain page decoder calls this before using the index as a subscript, so a bad index is
// refused before the record is touched.
bool IsGainIndex(int32_t gainIndex) {
    return gainIndex >= 0 && gainIndex < THeadDescription::kPreAmpGains;
}

}  // namespace

// The standard form fills four speeds of each of the four channels and leaves the ADC2 tables as
// they were, so values from an earlier load can remain there.
int32_t THeadData::DecodeGainTableBlock(std::span<const uint8_t> page, int32_t gainIndex,
                                        int32_t productId) {
    if (HeadProducts::IsVexaUltra(productId)) {
        return DecodeGainTableBlockExtended(page, gainIndex);
    }
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes) || !IsGainIndex(gainIndex)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    const std::size_t g = static_cast<std::size_t>(gainIndex);
    for (std::size_t channel = 0; channel < 4; ++channel) {
        for (std::size_t speed = 0; speed < 4; ++speed) {
            // Must stay the same formula as in EncodeGainTableBlock, or a written page reads back
            // into other fields. Channel 1 at speed 2 gives 64 + 8 = 72: normal at 72, min at 88,
            // max at 104, range at 120.
            const std::size_t offset = 64 * channel + 4 * speed;
            d.ChNormal[g][channel][speed] = block.Read<int32_t>(offset);
            d.ChMin[g][channel][speed] = block.Read<int32_t>(offset + 16);
            d.ChMax[g][channel][speed] = block.Read<int32_t>(offset + 32);
            d.ChRange[g][channel][speed] = block.Read<int32_t>(offset + 48);
        }
    }
    return 0;
}

// Fills only the channel 0 rows, from tables 32 bytes apart; channels 1 to 3 keep their earlier
// values. The last table starts at byte 224, so the block must hold the full page.
int32_t THeadData::DecodeGainTableBlockExtended(std::span<const uint8_t> page, int32_t gainIndex) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes) || !IsGainIndex(gainIndex)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    const std::size_t g = static_cast<std::size_t>(gainIndex);
    block.ReadTable(d.ChNormal[g][0], 0);
    block.ReadTable(d.ChMin[g][0], 32);
    block.ReadTable(d.ChMax[g][0], 64);
    block.ReadTable(d.ChRange[g][0], 96);
    block.ReadTable(d.ChNormalADC2[g][0], 128);
    block.ReadTable(d.ChMinADC2[g][0], 160);
    block.ReadTable(d.ChMaxADC2[g][0], 192);
    block.ReadTable(d.ChRangeADC2[g][0], 224);
    return 0;
}

// The extended form is chosen before any length test because the two layouts need different
// minimum lengths; each form checks its own.
int32_t THeadData::DecodeHROffsetBlock(std::span<const uint8_t> page, int32_t productId) {
    if (HeadProducts::IsVexaUltra(productId)) {
        return DecodeHROffsetBlockExtended(page);
    }
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kHROffsetBlockBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    // Twelve groups of 16 bytes, one per channel and gain, each with its ranges 24 bytes after
    // its offsets, so that neighbouring groups interleave.
    for (std::size_t channel = 0; channel < 4; ++channel) {
        for (std::size_t g = 0; g < 3; ++g) {
            // The page runs channel by channel with the gains inside, while the record is indexed
            // by gain first. Channel 1 with gain 2 is group 5, at byte 80: offsets at 80 to 87,
            // ranges at 104 to 111. The next group's offsets, at 96 to 103, lie between the two.
            const std::size_t group = 16 * (3 * channel + g);
            for (std::size_t speed = 0; speed < 4; ++speed) {
                d.ChHROffset[g][channel][speed] = block.Read<int16_t>(group + 2 * speed);
                d.ChHRRange[g][channel][speed] = block.Read<int16_t>(group + 24 + 2 * speed);
            }
        }
    }
    return 0;
}

// Offsets sit at 0, 16 and 32 for the three gains and their ADC2 counterparts at 48, 64 and 80.
// The page carries no ranges, so ChHRRange is left unchanged.
int32_t THeadData::DecodeHROffsetBlockExtended(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kHROffsetBlockExtendedBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    for (std::size_t g = 0; g < 3; ++g) {
        block.ReadTable(d.ChHROffset[g][0], 16 * g);
        block.ReadTable(d.ChHROffsetADC2[g][0], 48 + 16 * g);
    }
    return 0;
}

int32_t THeadData::DecodeFrontEndGainBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kFrontEndGainBlockBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    // Eight groups of 24 bytes, one per channel and first index, each with three runs of four
    // values 16 bytes apart.
    for (std::size_t channel = 0; channel < 4; ++channel) {
        for (std::size_t first = 0; first < 2; ++first) {
            // The page puts the channel outermost, the record the first index. Channel 1 with
            // first 0 starts at 48: VGA at 48, PxGA at 64, clamp at 80. That clamp run falls
            // between the VGA (72) and PxGA (88) of the next group, so the length check has to
            // reach past the last group's own 24 bytes, to its clamp run at 200.
            const std::size_t group = 24 * (2 * channel + first);
            block.ReadTable(d.ChVGA[first][channel], group);
            block.ReadTable(d.ChPxGA[first][channel], group + 16);
            block.ReadTable(d.ChClamp[first][channel], group + 32);
        }
    }
    return 0;
}
