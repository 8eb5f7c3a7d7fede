// The encoder of page 0 of the head structure: the mirror of DecodeIdentityBlock. The maker text
// is written as the record holds it; the decoder's copy of CrystalSpeed into
// MetadataTickInterval has no counterpart.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadStructureWriter.h"

// Bytes 220 to 252 are not written, nor are the fields the version lacks, so the caller determines
// what they contain by what it puts on the page beforehand.
int32_t THeadData::EncodeIdentityBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    block.WriteText<10>(d.Manufacturer, 0);
    // The page has one byte for the version, while the tests below use the full value. They agree
    // as long as the version lies between 0 and 255.
    block.Write<uint8_t>(10, static_cast<uint8_t>(version));
    block.WriteText<8>(d.InstrumentVersionInfo, 11);
    block.WriteText<4>(d.Operator, 19);
    block.WriteText<10>(d.DateManufacture, 24);
    block.WriteText<10>(d.LastModified, 35);
    block.WriteText<5>(d.HeadModelPrefix, 45);
    block.WriteText<5>(d.HeadModelNumber, 50);
    block.WriteText<5>(d.HeadModelSuffix, 55);
    block.Write<uint8_t>(60, static_cast<uint8_t>(d.Cooling));
    block.WriteText<3>(d.Grade, 61);
    block.WriteText<10>(d.SpecialFeatures, 64);
    block.WriteText<15>(d.CCDSerialNumber, 74);
    block.Write<uint8_t>(89, d.EngineVersion);
    block.Write<uint8_t>(90, d.EngineRevision);
    block.Write<uint8_t>(91, static_cast<uint8_t>(d.HeadType));
    // Must switch at the same version as the decoder. Just one of the two texts reaches the page;
    // the other is dropped even if the record holds it.
    if (version < 24) {
        block.WriteText<5>(d.Headboard, 92);
    } else {
        block.WriteText<2>(d.SystemConfig, 92);
    }
    block.Write<uint8_t>(97, static_cast<uint8_t>(d.DDGAddress));
    block.Write<uint8_t>(98, static_cast<uint8_t>(d.InternalShutter));
    block.WriteText<10>(d.RMA, 99);
    if (version >= 7) {
        block.Write<float>(109, d.CrystalSpeed);
    }
    if (version >= 11) {
        // The signed value plus 128, modulo 256.
        for (std::size_t i = 0; i < 2; ++i) {
            // -10 is stored as 118, 0 as 128 and 127 as 255. The decoder subtracts 128 again and
            // gets the same value back.
            block.Write<uint8_t>(113 + i, static_cast<uint8_t>(d.TemperatureOffset[i] + 128));
        }
    }
    if (version >= 27) {
        block.Write<uint8_t>(115, static_cast<uint8_t>(d.InternalFan));
    }
    if (version >= 29) {
        block.Write<uint8_t>(116, static_cast<uint8_t>(d.Fortify));
    }
    block.Write<uint16_t>(117, d.r2hv_dr_v);
    block.Write<uint16_t>(119, d.TempCal);
    // Writes the first four of the eight SpeedPar rows. Rows 4 to 7 reach the head through
    // EncodeCameraConfigBlock, which repeats these four as well, so both pages have to be encoded
    // from the same record to agree.
    for (std::size_t speed = 0; speed < 4; ++speed) {
        for (std::size_t column = 0; column < 4; ++column) {
            block.Write<float>(121 + (4 * speed + column) * 4, d.SpeedPar[speed][column]);
        }
    }
    block.WriteString<30>(d.szCameraFriendlyName, 185);
    block.Write<int32_t>(215, d.nSerialNumber);
    // The byte at 219 follows directly on the four-byte serial number at 215. Below version 14 it
    // is left as the page held it.
    if (version >= 14) {
        block.Write<int8_t>(219, d.EMFitTemp);
    }
    block.Write<uint8_t>(253, d.BrixelWrites[0]);
    block.Write<uint8_t>(254, d.BrixelWrites[1]);
    if (version >= 18) {
        block.Write<uint8_t>(255, d.CCDManufacturer);
    }
    return 0;
}
