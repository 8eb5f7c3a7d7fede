// The encoder of page 1 of the head structure: the mirror of DecodeDescriptionBlock. Structures
// before version 4 keep one pattern prefix (the decoder gives it to all four entries); the
// decoder's master-file rule and prefix clean-up write nothing here.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadStructureWriter.h"

// Writes Description into a page at the offsets the decoder reads, after one size check that
// refuses a short page before the first byte is written. The version held in the record decides
// which fields are stored. Bytes belonging to fields that version lacks are not written, so they
// keep whatever the caller's buffer held. An offset or version limit changed here has to change in
// DecodeDescriptionBlock too, or a page will not survive a round trip.
int32_t THeadData::EncodeDescriptionBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;

    block.Write<float>(0, d.Pixel[0]);
    block.Write<float>(4, d.Pixel[1]);
    block.Write<int32_t>(8, d.Format[0]);
    block.Write<int32_t>(12, d.Format[1]);
    block.Write<int32_t>(16, d.NoDarkColumnsLeft);
    block.Write<int32_t>(20, d.NoDarkColumnsRight);
    block.Write<int32_t>(24, d.NoDarkRowsTop);
    block.Write<int32_t>(28, d.NoDarkRowsBottom);
    block.Write<int32_t>(32, d.NoOverScanLeft);
    block.Write<int32_t>(36, d.NoOverScanRight);
    block.Write<int32_t>(40, d.FTStorageRows);
    block.Write<int32_t>(44, d.EMCCDRegisterSize);
    block.Write<float>(48, d.DataVSSpeed2);
    block.Write<float>(52, d.NormalVSSpeed);
    block.Write<float>(56, d.DataVSSpeed);
    block.Write<int32_t>(60, d.EdgeChange);
    block.Write<uint8_t>(64, d.NoSensorOutputs);
    block.Write<float>(65, d.MaxLSSpeed);
    block.Write<float>(69, d.MaxHRSpeed);
    block.Write<float>(73, d.MaxHSSpeed);
    for (std::size_t i = 0; i < 4; ++i) {
        // Only the one character of each channel type is stored, at 77 to 80; the terminator that
        // the decoder adds has no place in the page.
        block.WriteString<1>(d.ADChannelType[i], 77 + i);
    }
    block.WriteTable(d.ADPipeLine, 81);
    if (version >= 13) {
        block.Write<int32_t>(85, d.BaselineClampLevel);
    }
    if (version >= 15) {
        block.Write<int32_t>(89, d.MinSoftwareVersion);
    }
    // The limits match the decoder's: a version 15 record stores the minimum software version at
    // 89 but leaves 102 and 103 alone.
    if (version >= 16) {
        block.Write<uint8_t>(102, d.AssemblyRevision);
        block.Write<uint8_t>(103, d.MapRevision);
    }
    block.Write<uint8_t>(108, d.BrentaHCGLow);
    block.Write<uint8_t>(109, d.BrentaHCGHigh);
    for (std::size_t i = 0; i < 3; ++i) {
        block.Write<uint8_t>(110 + i, d.BrentaReferenceOffset[i]);
    }
    block.Write<uint16_t>(113, d.amp_rst_v);
    block.Write<uint16_t>(115, d.cds_bias_v);
    if (version >= 9) {
        block.Write<uint16_t>(117, d.MaxGain);
        block.Write<uint8_t>(119, d.GainDAC);
    }
    if (version >= 10) {
        block.Write<uint8_t>(120, d.ext_cds_cap);
    }
    block.Write<uint8_t>(121, d.byModelTypeMajor);
    block.Write<uint8_t>(122, d.byModelTypeMinor);
    block.Write<uint8_t>(123, d.byModelTypeRevision);
    block.Write<uint8_t>(124, d.BrentaRegisterBits);
    for (std::size_t channel = 0; channel < 4; ++channel) {
        // Pairs of floats, eight bytes per channel: channel 3 goes to 149 and 153, and the next
        // table starts right behind at 157.
        block.Write<float>(125 + 8 * channel, d.ChHRSensitivity[channel]);
        block.Write<float>(129 + 8 * channel, d.ChLSSensitivity[channel]);
    }
    block.WriteTable(d.PreAmpMult, 157);
    block.Write<uint8_t>(179, d.CompensationRiseDelay);
    block.Write<uint8_t>(180, d.CompensationRiseWidth);
    block.Write<uint8_t>(181, d.CompensationFallDelay);
    block.Write<uint8_t>(182, d.CompensationFallWidth);
    block.WriteTable(d.ADFilter, 183);
    block.Write<int32_t>(199, d.Baseline);

    // In an old structure entry 0 stands for all four, so differing values in entries 1 to 3 are
    // not stored.
    if (version < 4) {
        block.WriteString<6>(d.PatternPrefix[0], 173);
    } else {
        for (std::size_t i = 0; i < 4; ++i) {
            block.WriteString<6>(d.PatternPrefix[i], 203 + 6 * i);
        }
    }
    // Below version 5 the master file name has no place in the page, so a name held in the record
    // is not stored.
    if (version >= 5) {
        block.WriteString<28>(d.HellMaster, 227);
        block.Write<uint8_t>(255, d.OffsetRangeAdjust);
    }
    return 0;
}
