// Page 0 of the head structure (maker, version, identity texts, head flags, the first EM gain
// fit rows) and the layout questions the loaders and the write side ask of the record.
#include <cstring>

#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadProducts.h"
#include "settings/HeadStructureReader.h"

namespace {

constexpr char kMaker[] = "Orvel";

}  // namespace

// Depends on the product alone, so it can be asked before page 0 has been decoded.
int32_t THeadData::GetStructurePageCount() const {
    return HeadStructureLayout::StructurePageCount(ProductID);
}

bool THeadData::HasLongStructure() const {
    return HeadProducts::IsLongStructure(ProductID);
}

// Moves the caller's position past one page of the given stride for heads with a single sensor
// output from version 41 on; otherwise the position stays. It reads the record, so both fields
// must be decoded first.
void THeadData::SkipReservedOutputPage(std::size_t& position, std::size_t stride) const {
    if (Description.NoSensorOutputs == 1 && Description.EPROMVersion >= 41) {
        position += stride;
    }
}

bool THeadData::HasHighCapacityPAGBlock() const {
    return HeadProducts::IsKolmL(ProductID) && Description.EPROMVersion >= 43;
}

// Has to run before the other blocks, whose layout depends on the EPROMVersion set here.
int32_t THeadData::DecodeIdentityBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    block.ReadText<10>(d.Manufacturer, 0);
    // The text must match exactly, case included. On a mismatch Manufacturer already holds the
    // foreign text, while the rest of the record is unchanged.
    if (std::strcmp(d.Manufacturer, kMaker) != 0) {
        return kMakerMismatch;
    }

    d.EPROMVersion = block.Read<uint8_t>(10);
    const int32_t version = d.EPROMVersion;
    block.ReadText<8>(d.InstrumentVersionInfo, 11);
    block.ReadText<4>(d.Operator, 19);
    block.ReadText<10>(d.DateManufacture, 24);
    block.ReadText<10>(d.LastModified, 35);
    block.ReadText<5>(d.HeadModelPrefix, 45);
    block.ReadText<5>(d.HeadModelNumber, 50);
    block.ReadText<5>(d.HeadModelSuffix, 55);
    d.Cooling = block.Read<uint8_t>(60);
    block.ReadText<3>(d.Grade, 61);
    block.ReadText<10>(d.SpecialFeatures, 64);
    block.ReadText<15>(d.CCDSerialNumber, 74);
    d.EngineVersion = block.Read<uint8_t>(89);
    d.EngineRevision = block.Read<uint8_t>(90);
    d.HeadType = block.Read<uint8_t>(91);
    // The bytes from 92 on have two meanings. The field that is not read keeps its earlier value.
    if (version < 24) {
        block.ReadText<5>(d.Headboard, 92);
    } else {
        block.ReadText<2>(d.SystemConfig, 92);
    }
    d.DDGAddress = block.Read<uint8_t>(97);
    d.InternalShutter = block.Read<uint8_t>(98);
    block.ReadText<10>(d.RMA, 99);
    if (version >= 7) {
        d.CrystalSpeed = block.Read<float>(109);
    }
    if (version >= 11) {
        // Stored as the signed value plus 128.
        for (std::size_t i = 0; i < 2; ++i) {
            // A stored 128 gives 0, 118 gives -10, and the ends 0 and 255 give -128 and 127, so
            // the result fits int8_t.
            d.TemperatureOffset[i] = static_cast<int8_t>(block.Read<uint8_t>(113 + i) - 128);
        }
    }
    if (version >= 27) {
        d.InternalFan = block.Read<uint8_t>(115);
    }
    if (version >= 29) {
        d.Fortify = block.Read<uint8_t>(116);
    }
    d.r2hv_dr_v = block.Read<uint16_t>(117);
    d.TempCal = block.Read<uint16_t>(119);
    // Covers speeds 0 to 3; the camera configuration page holds eight rows. The last float starts
    // at 121 + 15 * 4 = 181 and ends where the friendly name begins.
    for (std::size_t speed = 0; speed < 4; ++speed) {
        for (std::size_t column = 0; column < 4; ++column) {
            d.SpeedPar[speed][column] = block.Read<float>(121 + (4 * speed + column) * 4);
        }
    }
    block.ReadString<30>(d.szCameraFriendlyName, 185);
    d.nSerialNumber = block.Read<int32_t>(215);
    if (version >= 14) {
        d.EMFitTemp = block.Read<int8_t>(219);
    }
    d.BrixelWrites[0] = block.Read<uint8_t>(253);
    d.BrixelWrites[1] = block.Read<uint8_t>(254);
    if (version >= 18) {
        d.CCDManufacturer = block.Read<uint8_t>(255);
    }
    // Gives the interval a value for versions whose camera configuration page has none, which is
    // below 36. It must follow the read of CrystalSpeed; below version 7 that field keeps its
    // earlier value, and so that value is copied.
    d.MetadataTickInterval = d.CrystalSpeed;
    return 0;
}
