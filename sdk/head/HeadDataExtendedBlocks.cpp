// The head structure blocks of the newer readout electronics (structure version 30 and later):
// camera configuration, extended CDS and pre-amp tables, dynamic CDS offsets, R2HV, timing
// chip, clock configurations, pots voltages and high-capacity PAG offsets.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadStructureReader.h"

namespace {

// A field a structure of `version` carries from `sinceVersion` on; older ones give `fallback`.
template <typename Value>
Value FromVersion(const THeadStructureReader& block, int32_t version, int32_t sinceVersion,
                  std::size_t offset, Value fallback) {
    // The page is read only when the version carries the field: at version 36, the low fan speed
    // (from 37, byte 196) gives the fallback 140 and byte 196 is ignored.
    return version >= sinceVersion ? block.Read<Value>(offset) : fallback;
}

}  // namespace

int32_t THeadData::DecodeCameraConfigBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    // The full block size is required even for older versions that use less of it, and a refused
    // block changes nothing in the record.
    if (!block.Holds(HeadStructureLayout::kCameraConfigBlockBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    d.InterfaceType = static_cast<char>(block.Read<uint8_t>(0));
    block.ReadText<4>(d.CameraHeadConfiguration, 1);
    for (std::size_t speed = 0; speed < 8; ++speed) {
        for (std::size_t column = 0; column < 4; ++column) {
            // Row by row, four floats per speed from byte 5: speed 7, column 3 is at 5 + 31 * 4 =
            // 129 and ends just before the decimal point count at 133.
            d.SpeedPar[speed][column] = block.Read<float>(5 + (4 * speed + column) * 4);
        }
    }
    d.TemperatureNumDecimalPoints = block.Read<uint8_t>(133);
    d.TempDACGetM = block.Read<float>(134);
    d.TempDACGetC = block.Read<float>(138);
    d.TempDACSetM = block.Read<float>(142);
    d.TempDACSetC = block.Read<float>(146);
    block.ReadTable(d.ColumnCorrection, 150);
    d.ColumnCorrectionEnabled = block.Read<uint16_t>(182);
    d.TopoutValueEM = block.Read<uint16_t>(184);
    d.TopoutValueConventional = block.Read<uint16_t>(186);

    // The type is given explicitly because a plain 0 would make Value an int, and four bytes would
    // be read for a two-byte field.
    d.AdditionalDataEnabled = FromVersion<uint16_t>(block, version, 32, 188, 0);
    // The same rule as GetTemperatureCircuitVersion: 0 below version 33, else the two bytes at
    // 190.
    d.TemperatureCircuitVersion = FromVersion<uint16_t>(block, version, 33, 190, 0);
    // The fallback is the field itself, so an older structure leaves the record's value alone,
    // whereas the fields with a fixed fallback are overwritten. The type read follows from the
    // field's type, so changing that type changes how many bytes are taken.
    d.MetadataTickInterval = FromVersion(block, version, 36, 192, d.MetadataTickInterval);
    d.FanSpeedLow = FromVersion<uint8_t>(block, version, 37, 196, 140);
    d.FanSpeedHigh = FromVersion<uint8_t>(block, version, 37, 197, 68);
    d.PortsAvailablePerSensorHalf = FromVersion<uint8_t>(block, version, 38, 198, 2);
    d.PortsDirection = FromVersion<uint8_t>(block, version, 38, 199, 2);
    d.SensorHighCapacityConfig = FromVersion<uint8_t>(block, version, 39, 200, 3);
    d.LowFreqNoiseSuppression = FromVersion(block, version, 42, 201, d.LowFreqNoiseSuppression);
    return 0;
}

int32_t THeadData::DecodeXCDSBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kXCDSBlockBytes)) {
        return kBlockRefused;
    }
    block.ReadTable(Description.XCDSSamples, 0);
    // The tables follow each other, so the offsets 32 and 160 are tied to the sizes of the tables
    // in front; resizing one array in the record would make it overlap the next or leave a gap.
    block.ReadTable(Description.XDigitalPAGDivider, 32);
    block.ReadTable(Description.XCDSControl, 160);
    return 0;
}

int32_t THeadData::DecodeXPAGOffsetBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    block.ReadTable(Description.XDigitalPAGOffset, 0);
    // The binned offsets start at byte 128, behind the standard ones, which is why a whole page is
    // required.
    block.ReadTable(Description.XDigitalBinPAGOffset, 128);
    return 0;
}

int32_t THeadData::DecodeAnaloguePreAmpBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kAnaloguePreAmpBlockBytes)) {
        return kBlockRefused;
    }
    block.ReadTable(Description.AnaloguePreAmpSetting, 0);
    return 0;
}

int32_t THeadData::DecodeDynamicOffsetBlock(std::span<const uint8_t> block) {
    const THeadStructureReader reader(block);
    // This block runs past byte 255: three tables start at 0, 128 and 256, and a two-byte flag
    // ends it at 385. The caller has to pass these bytes as one contiguous span.
    if (!reader.Holds(HeadStructureLayout::kDynamicOffsetBlockBytes)) {
        return kBlockRefused;
    }
    reader.ReadTable(Description.XDigitalPAGDynamicOffsetMin, 0);
    reader.ReadTable(Description.XDigitalPAGDynamicOffsetMax, 128);
    reader.ReadTable(Description.XDigitalPAGDynamicOffsetRange, 256);
    Description.DynamicCDSOffsetEnabled = reader.Read<uint16_t>(384);
    return 0;
}

int32_t THeadData::DecodeR2HVBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kR2HVBlockBytes)) {
        return kBlockRefused;
    }
    Description.R2HVEnabled = block.Read<uint16_t>(0);
    // The table is read whatever the flag says, so R2HVConfig may hold values while R2HVEnabled is
    // 0.
    block.ReadTable(Description.R2HVConfig, 2);
    return 0;
}

int32_t THeadData::DecodeTimingChipRegisterBlock(std::span<const uint8_t> block) {
    // Like the dynamic offsets, this takes a block and not a page; the required length is that of
    // the register table's block.
    const THeadStructureReader reader(block);
    if (!reader.Holds(HeadStructureLayout::kTimingChipRegisterBlockBytes)) {
        return kBlockRefused;
    }
    reader.ReadTable(Description.TimingChipRegister, 0);
    return 0;
}

int32_t THeadData::DecodeTimingChipShortenBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kTimingChipShortenBlockBytes)) {
        return kBlockRefused;
    }
    // The flag takes bytes 0 and 1 and the table follows from byte 2; as with R2HV, the flag is
    // stored but does not hold back the table.
    Description.TimingChipEnabled = block.Read<uint16_t>(0);
    block.ReadTable(Description.TimingChipShortenConfig, 2);
    return 0;
}

int32_t THeadData::DecodeClockConfigBlock(std::span<const uint8_t> block) {
    const THeadStructureReader reader(block);
    if (!reader.Holds(HeadStructureLayout::kClockConfigBlockBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    d.PreHClockEnabled = reader.Read<uint16_t>(0);
    reader.ReadTable(d.PreHClockConfig, 2);
    // Older structures keep the record's V and H clock tables and their enable flag. The size
    // check above still asks for the full block, so a span cut to the older layout is refused
    // whatever the version.
    if (d.EPROMVersion >= 40) {
        reader.ReadTable(d.VClockConfig, 386);
        reader.ReadTable(d.HClockConfig, 404);
        d.ClockConfigsEnabled = reader.Read<uint16_t>(414);
    }
    return 0;
}

int32_t THeadData::DecodePotsVoltagesBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPotsVoltagesBlockBytes)) {
        return kBlockRefused;
    }
    THeadDescription& d = Description;
    // The byte is kept whole, with its other bits, although only bit 0 is tested below.
    d.PotsVoltagesEnabled = block.Read<uint8_t>(0);
    // Both conditions are needed: at version 41 a value of 3 loads the tables and a value of 2
    // does not. When they are not loaded, both tables keep what the record held and are not
    // cleared.
    if (d.EPROMVersion >= 41 && (d.PotsVoltagesEnabled & 0x01) != 0) {
        block.ReadTable(d.HighSensitivity, 1);
        block.ReadTable(d.HighCapacity, 49);
    }
    return 0;
}

int32_t THeadData::DecodeHighCapacityPAGBlock(std::span<const uint8_t> page) {
    const THeadStructureReader block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    // Same layout as the extended PAG offset page: the standard table from byte 0, the binned one
    // from byte 128.
    block.ReadTable(Description.Standard, 0);
    block.ReadTable(Description.Bin, 128);
    return 0;
}
