// Page 1 of the head structure: sensor geometry, vertical speeds, AD channels, speed limits,
// sensitivities and the names of the readout pattern files.
#include <cstring>

#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadStructureReader.h"
#include "util/SafeString.h"

namespace {

// Decodes one page into Description, field by field at fixed byte offsets. The structure version
// is not read from this page but taken from the record, so the identity block has to be decoded
// first, as the loaders do. Version tests skip the fields an older structure lacks, and those
// fields keep what the record held. The pattern prefixes and the master file name come last, since
// where they are stored, or whether they are, depends on the version.
constexpr char kModel4240[] = "4240";
constexpr char kMaster4240[] = "master4240.txt";

void DecodePatternPrefixes(const THeadStructureReader& block, THeadDescription& d) {
    if (d.EPROMVersion < 4) {
        // Before version 4 a single prefix is stored at 173; each entry gets a copy, so all four
        // are filled whatever the version.
        for (auto& prefix : d.PatternPrefix) {
            block.ReadString<6>(prefix, 173);
        }
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        char(&prefix)[7] = d.PatternPrefix[i];
        // The prefixes are packed without separators at 203, 209, 215 and 221; the last one ends
        // at 226, just before the master file name at 227.
        block.ReadString<6>(prefix, 203 + 6 * i);
        // An erased or foreign entry (high bit in its first byte) names no file.
        if (static_cast<uint8_t>(prefix[0]) >= 0x80) {
            std::memset(prefix, 0, sizeof(prefix));
        }
    }
}

}  // namespace

int32_t THeadData::DecodeDescriptionBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    // The size is checked once, before the first assignment, so a refused page leaves Description
    // as it was.
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;

    d.Pixel[0] = block.Read<float>(0);
    d.Pixel[1] = block.Read<float>(4);
    d.Format[0] = block.Read<int32_t>(8);
    d.Format[1] = block.Read<int32_t>(12);
    d.NoDarkColumnsLeft = block.Read<int32_t>(16);
    d.NoDarkColumnsRight = block.Read<int32_t>(20);
    d.NoDarkRowsTop = block.Read<int32_t>(24);
    d.NoDarkRowsBottom = block.Read<int32_t>(28);
    d.NoOverScanLeft = block.Read<int32_t>(32);
    d.NoOverScanRight = block.Read<int32_t>(36);
    d.FTStorageRows = block.Read<int32_t>(40);
    d.EMCCDRegisterSize = block.Read<int32_t>(44);
    d.DataVSSpeed2 = block.Read<float>(48);
    d.NormalVSSpeed = block.Read<float>(52);
    d.DataVSSpeed = block.Read<float>(56);
    d.EdgeChange = block.Read<int32_t>(60);
    d.NoSensorOutputs = block.Read<uint8_t>(64);
    // The one-byte output count at 64 is followed without padding, so these floats sit at odd
    // offsets and a plain struct laid over the page would not line up.
    d.MaxLSSpeed = block.Read<float>(65);
    d.MaxHRSpeed = block.Read<float>(69);
    d.MaxHSSpeed = block.Read<float>(73);
    for (std::size_t i = 0; i < 4; ++i) {
        // Each stored character becomes a terminated string of its own.
        d.ADChannelType[i][0] = static_cast<char>(block.Read<uint8_t>(77 + i));
        d.ADChannelType[i][1] = '\0';
    }
    block.ReadTable(d.ADPipeLine, 81);
    if (version >= 13) {
        d.BaselineClampLevel = block.Read<int32_t>(85);
    }
    if (version >= 15) {
        d.MinSoftwareVersion = block.Read<int32_t>(89);
    }
    if (version >= 16) {
        d.AssemblyRevision = block.Read<uint8_t>(102);
        d.MapRevision = block.Read<uint8_t>(103);
    }
    d.BrentaHCGLow = block.Read<uint8_t>(108);
    d.BrentaHCGHigh = block.Read<uint8_t>(109);
    for (std::size_t i = 0; i < 3; ++i) {
        d.BrentaReferenceOffset[i] = block.Read<uint8_t>(110 + i);
    }
    d.amp_rst_v = block.Read<uint16_t>(113);
    d.cds_bias_v = block.Read<uint16_t>(115);
    if (version >= 9) {
        d.MaxGain = block.Read<uint16_t>(117);
        d.GainDAC = block.Read<uint8_t>(119);
    }
    if (version >= 10) {
        d.ext_cds_cap = block.Read<uint8_t>(120);
    }
    d.byModelTypeMajor = block.Read<uint8_t>(121);
    d.byModelTypeMinor = block.Read<uint8_t>(122);
    d.byModelTypeRevision = block.Read<uint8_t>(123);
    d.BrentaRegisterBits = block.Read<uint8_t>(124);
    for (std::size_t channel = 0; channel < 4; ++channel) {
        // The two sensitivities alternate per channel: channel 2 has its HR value at 141 and its
        // LS value at 145.
        d.ChHRSensitivity[channel] = block.Read<float>(125 + 8 * channel);
        d.ChLSSensitivity[channel] = block.Read<float>(129 + 8 * channel);
    }
    block.ReadTable(d.PreAmpMult, 157);
    d.CompensationRiseDelay = block.Read<uint8_t>(179);
    d.CompensationRiseWidth = block.Read<uint8_t>(180);
    d.CompensationFallDelay = block.Read<uint8_t>(181);
    d.CompensationFallWidth = block.Read<uint8_t>(182);
    block.ReadTable(d.ADFilter, 183);
    d.Baseline = block.Read<int32_t>(199);

    // A 4240 model reads its own master file unless the structure names one (version 5 on).
    if (std::strstr(d.HeadModelNumber, kModel4240) != nullptr) {
        SafeStrCpy(d.HellMaster, kMaster4240);
    }
    DecodePatternPrefixes(block, d);
    if (version >= 5) {
        // This has to stay after the 4240 rule, so that the name stored in the page is written
        // over the default and not the reverse.
        block.ReadString<28>(d.HellMaster, 227);
        d.OffsetRangeAdjust = block.Read<uint8_t>(255);
    }
    return 0;
}
