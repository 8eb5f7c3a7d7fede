// The encoders of the blocks of the newer readout electronics (structure version 30 and later);
// mirrors of their decoders. Fields a version does not carry are not written, except the two
// bytes the camera configuration page clears below their versions.
#include "head/HeadData.h"
#include "head/HeadStructureLayout.h"
#include "settings/HeadStructureWriter.h"

namespace {

// CameraHeadConfiguration keeps three characters on the page; its fourth byte reads back as
// whatever the page held there (a NUL on a cleared page).
constexpr std::size_t kStoredHeadConfigurationCharacters = 3;

}  // namespace

// The size check comes before the first write, so a refused page keeps its old contents. After
// byte 187 the version decides what goes out, and the tests add up: version 37 writes everything
// through byte 197 and leaves 198 to 201 as the page held them.
int32_t THeadData::EncodeCameraConfigBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kCameraConfigBlockBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    const int32_t version = d.EPROMVersion;
    block.Write<uint8_t>(0, static_cast<uint8_t>(d.InterfaceType));
    block.WriteText<kStoredHeadConfigurationCharacters>(d.CameraHeadConfiguration, 1);
    // Row by row from byte 5, 16 bytes per speed. Speed 7, column 3 lands at 5 + 31 * 4 = 129 and
    // ends just before the uint8_t at 133, so neither loop bound can grow without moving the
    // fields behind it.
    for (std::size_t speed = 0; speed < 8; ++speed) {
        for (std::size_t column = 0; column < 4; ++column) {
            block.Write<float>(5 + (4 * speed + column) * 4, d.SpeedPar[speed][column]);
        }
    }
    block.Write<uint8_t>(133, d.TemperatureNumDecimalPoints);
    block.Write<float>(134, d.TempDACGetM);
    block.Write<float>(138, d.TempDACGetC);
    block.Write<float>(142, d.TempDACSetM);
    block.Write<float>(146, d.TempDACSetC);
    // The table has the 32 bytes up to 182; a larger one would have its tail overwritten by the
    // next write.
    block.WriteTable(d.ColumnCorrection, 150);
    block.Write<uint16_t>(182, d.ColumnCorrectionEnabled);
    block.Write<uint16_t>(184, d.TopoutValueEM);
    block.Write<uint16_t>(186, d.TopoutValueConventional);

    if (version >= 32) {
        block.Write<uint16_t>(188, d.AdditionalDataEnabled);
    } else {
        // Below version 32 a single byte is cleared, so byte 189 keeps what the page held.
        block.Write<uint8_t>(188, 0);
    }
    // Cleared for all versions first, then replaced by the two-byte value from version 33 on. The
    // order matters: clearing afterwards would wipe half of TemperatureCircuitVersion.
    block.Write<uint8_t>(190, 0);
    if (version >= 33) {
        block.Write<uint16_t>(190, d.TemperatureCircuitVersion);
    }
    if (version >= 36) {
        block.Write<float>(192, d.MetadataTickInterval);
    }
    if (version >= 37) {
        block.Write<uint8_t>(196, d.FanSpeedLow);
        block.Write<uint8_t>(197, d.FanSpeedHigh);
    }
    if (version >= 38) {
        block.Write<uint8_t>(198, d.PortsAvailablePerSensorHalf);
        block.Write<uint8_t>(199, d.PortsDirection);
    }
    if (version >= 39) {
        block.Write<uint8_t>(200, d.SensorHighCapacityConfig);
    }
    if (version >= 42) {
        block.Write<uint8_t>(201, d.LowFreqNoiseSuppression);
    }
    return 0;
}

// The version is not consulted here, so the caller decides whether the head has this block at all.
// The offsets leave 32 bytes for the first table and 128 for the second; a table that outgrew its
// share would be overwritten by the one after it.
int32_t THeadData::EncodeXCDSBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kXCDSBlockBytes)) {
        return kBlockRefused;
    }
    block.WriteTable(Description.XCDSSamples, 0);
    block.WriteTable(Description.XDigitalPAGDivider, 32);
    block.WriteTable(Description.XCDSControl, 160);
    return 0;
}

// The two tables split the page at byte 128, so XDigitalPAGOffset may take no more than 128 bytes.
int32_t THeadData::EncodeXPAGOffsetBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    block.WriteTable(Description.XDigitalPAGOffset, 0);
    block.WriteTable(Description.XDigitalBinPAGOffset, 128);
    return 0;
}

int32_t THeadData::EncodeAnaloguePreAmpBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kAnaloguePreAmpBlockBytes)) {
        return kBlockRefused;
    }
    block.WriteTable(Description.AnaloguePreAmpSetting, 0);
    return 0;
}

// Three tables start 128 bytes apart and the enable word follows them, ending at byte 386. The
// span therefore has to cover the whole block in one piece, not just its first tables.
int32_t THeadData::EncodeDynamicOffsetBlock(std::span<uint8_t> block) {
    const THeadStructureWriter writer(block);
    if (!writer.Holds(HeadStructureLayout::kDynamicOffsetBlockBytes)) {
        return kBlockRefused;
    }
    writer.WriteTable(Description.XDigitalPAGDynamicOffsetMin, 0);
    writer.WriteTable(Description.XDigitalPAGDynamicOffsetMax, 128);
    writer.WriteTable(Description.XDigitalPAGDynamicOffsetRange, 256);
    writer.Write<uint16_t>(384, Description.DynamicCDSOffsetEnabled);
    return 0;
}

// The enable word sits in front of the table, and the table is written whatever that word says. A
// disabled feature still keeps its settings on the page.
int32_t THeadData::EncodeR2HVBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kR2HVBlockBytes)) {
        return kBlockRefused;
    }
    block.Write<uint16_t>(0, Description.R2HVEnabled);
    block.WriteTable(Description.R2HVConfig, 2);
    return 0;
}

int32_t THeadData::EncodeTimingChipRegisterBlock(std::span<uint8_t> block) {
    const THeadStructureWriter writer(block);
    if (!writer.Holds(HeadStructureLayout::kTimingChipRegisterBlockBytes)) {
        return kBlockRefused;
    }
    writer.WriteTable(Description.TimingChipRegister, 0);
    return 0;
}

// Laid out like the R2HV block: a two-byte enable word, then the table from byte 2, written
// regardless of the word.
int32_t THeadData::EncodeTimingChipShortenBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kTimingChipShortenBlockBytes)) {
        return kBlockRefused;
    }
    block.Write<uint16_t>(0, Description.TimingChipEnabled);
    block.WriteTable(Description.TimingChipShortenConfig, 2);
    return 0;
}

// The full block size is demanded for all versions, even though those below 40 fill no more than
// the first 386 bytes.
int32_t THeadData::EncodeClockConfigBlock(std::span<uint8_t> block) {
    const THeadStructureWriter writer(block);
    if (!writer.Holds(HeadStructureLayout::kClockConfigBlockBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    writer.Write<uint16_t>(0, d.PreHClockEnabled);
    writer.WriteTable(d.PreHClockConfig, 2);
    // These fields follow PreHClockConfig, which has 384 bytes from byte 2. VClockConfig has 18
    // bytes, HClockConfig 10, and the enable word ends the block at byte 416. Below version 40 the
    // page keeps its bytes here.
    if (d.EPROMVersion >= 40) {
        writer.WriteTable(d.VClockConfig, 386);
        writer.WriteTable(d.HClockConfig, 404);
        writer.Write<uint16_t>(414, d.ClockConfigsEnabled);
    }
    return 0;
}

// Unlike the blocks with an enable word, this one writes its tables on condition, while the flag
// byte itself goes out for all versions.
int32_t THeadData::EncodePotsVoltagesBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPotsVoltagesBlockBytes)) {
        return kBlockRefused;
    }
    const THeadDescription& d = Description;
    block.Write<uint8_t>(0, d.PotsVoltagesEnabled);
    // Bit 0 alone decides about the tables. At version 41 a flag byte of 0x03 writes both, while
    // 0x02 stores the flag and leaves the bytes from 1 on untouched.
    if (d.EPROMVersion >= 41 && (d.PotsVoltagesEnabled & 0x01) != 0) {
        block.WriteTable(d.HighSensitivity, 1);
        block.WriteTable(d.HighCapacity, 49);
    }
    return 0;
}

// HasHighCapacityPAGBlock tells whether a head has this page; the encoder does not ask it. The
// page is split at byte 128, as for the PAG offsets.
int32_t THeadData::EncodeHighCapacityPAGBlock(std::span<uint8_t> page) {
    const THeadStructureWriter block(page);
    if (!block.Holds(HeadStructureLayout::kPageBytes)) {
        return kBlockRefused;
    }
    block.WriteTable(Description.Standard, 0);
    block.WriteTable(Description.Bin, 128);
    return 0;
}
