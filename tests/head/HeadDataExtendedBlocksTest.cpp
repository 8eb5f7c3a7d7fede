/*
 * Checks how THeadData turns the extended configuration blocks of a head's stored structure into
 * fields of its THeadDescription. Each test writes marker values at chosen byte offsets of a
 * PageImage, passes it to one Decode call and reads the result back through the fixture's
 * reference to the description. Markers sit mostly on the first and last element of a table, so a
 * wrong stride or table start shows up as a wrong value. The structure version must be set before
 * a version-dependent block is decoded, because the same bytes then give either page values or
 * defaults.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"

namespace {

class HeadDataExtendedBlocks : public ::testing::Test {
protected:
    // Decodes a page 0 of `version` with `crystalSpeed`, as the loaders do before these blocks.
    void StartStructure(uint8_t version, float crystalSpeed = 40.0f) {
        // ASSERT_EQ returns from the function it stands in, which is why this helper returns void.
        PageImage identity = IdentityPage(version);
        identity.F32(109, crystalSpeed);
        ASSERT_EQ(head.DecodeIdentityBlock(identity), 0);
    }

    // Members are initialised in declaration order: the controller and settings must exist before
    // head is constructed from them, and d can bind only once head exists.
    SimulatedBusController controller;
    TAcqData acqData;
    THeadData head{controller, acqData};
    THeadDescription& d = head.Description;
};

PageImage CameraConfigPage() {
    PageImage page;
    // The float table at byte 5 has four columns a row, so row 7, column 3 is at 5 + 31 * 4 = 129
    // and ends just before the byte at 133. ColumnCorrection is 16 two-byte values, from 150 to
    // 180. The last field is at 201, so the layout needs 202 bytes.
    page.U8(0, 'U')
        .Text(1, "ABCD")
        .F32(5, 1.5f)
        .F32(5 + (4 * 7 + 3) * 4, 7.75f)
        .U8(133, 3)
        .F32(134, 0.5f)
        .F32(146, -4.0f)
        .U16(150, 11)
        .U16(180, 26)
        .U16(182, 1)
        .U16(184, 4000)
        .U16(186, 5000)
        .U16(188, 1)
        .U16(190, 0x0102)
        .F32(192, 12.5f)
        .U8(196, 90)
        .U8(197, 45)
        .U8(198, 1)
        .U8(199, 0)
        .U8(200, 5)
        .U8(201, 0x0F);
    return page;
}

TEST_F(HeadDataExtendedBlocks, CameraConfigurationOfTheNewestVersion) {
    StartStructure(42);
    ASSERT_EQ(head.DecodeCameraConfigBlock(CameraConfigPage()), 0);
    EXPECT_EQ(d.InterfaceType, 'U');
    EXPECT_STREQ(d.CameraHeadConfiguration, "ABCD");
    EXPECT_EQ(d.SpeedPar[0][0], 1.5f);
    EXPECT_EQ(d.SpeedPar[7][3], 7.75f);
    EXPECT_EQ(d.TemperatureNumDecimalPoints, 3);
    EXPECT_EQ(d.TempDACGetM, 0.5f);
    EXPECT_EQ(d.TempDACSetC, -4.0f);
    EXPECT_EQ(d.ColumnCorrection[0], 11);
    EXPECT_EQ(d.ColumnCorrection[15], 26);
    EXPECT_EQ(d.ColumnCorrectionEnabled, 1);
    EXPECT_EQ(d.TopoutValueEM, 4000);
    EXPECT_EQ(d.TopoutValueConventional, 5000);
    EXPECT_EQ(d.AdditionalDataEnabled, 1);
    EXPECT_EQ(d.TemperatureCircuitVersion, 0x0102);
    EXPECT_EQ(d.MetadataTickInterval, 12.5f);
    EXPECT_EQ(d.FanSpeedLow, 90);
    EXPECT_EQ(d.FanSpeedHigh, 45);
    EXPECT_EQ(d.PortsAvailablePerSensorHalf, 1);
    EXPECT_EQ(d.PortsDirection, 0);
    EXPECT_EQ(d.SensorHighCapacityConfig, 5);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0x0F);
}

TEST_F(HeadDataExtendedBlocks, CameraConfigurationBelowItsVersionsGivesDefaults) {
    // Loading at version 42 first fills the fields with page values, so the defaults expected
    // further down must be actively written by the later decode and cannot be leftovers.
    StartStructure(42);
    ASSERT_EQ(head.DecodeCameraConfigBlock(CameraConfigPage()), 0);

    // The crystal speed differs from both the helper's 40 and the page's 12.5, so 30 in
    // MetadataTickInterval can only have come from the identity page.
    StartStructure(31, 30.0f);
    ASSERT_EQ(head.DecodeCameraConfigBlock(CameraConfigPage()), 0);
    EXPECT_EQ(d.AdditionalDataEnabled, 0);
    EXPECT_EQ(d.TemperatureCircuitVersion, 0);
    EXPECT_EQ(d.MetadataTickInterval, 30.0f) << "the copy of CrystalSpeed";
    EXPECT_EQ(d.FanSpeedLow, 140);
    EXPECT_EQ(d.FanSpeedHigh, 68);
    EXPECT_EQ(d.PortsAvailablePerSensorHalf, 2);
    EXPECT_EQ(d.PortsDirection, 2);
    EXPECT_EQ(d.SensorHighCapacityConfig, 3);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0x0F) << "kept below version 42";

    // Version 36 lies between two limits: the tick interval is already taken from the page, while
    // the fan speeds still get their defaults.
    StartStructure(36);
    ASSERT_EQ(head.DecodeCameraConfigBlock(CameraConfigPage()), 0);
    EXPECT_EQ(d.MetadataTickInterval, 12.5f);
    EXPECT_EQ(d.FanSpeedLow, 140);
    EXPECT_EQ(d.FanSpeedHigh, 68);
}

TEST_F(HeadDataExtendedBlocks, LowFrequencyNoiseSuppressionFromVersion42) {
    // The page holds 0x0F and the fixture is new for each test, so 0xFF is the value from before
    // the load, which version 41 leaves alone.
    StartStructure(41);
    ASSERT_EQ(head.DecodeCameraConfigBlock(CameraConfigPage()), 0);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0xFF);
    StartStructure(42);
    ASSERT_EQ(head.DecodeCameraConfigBlock(CameraConfigPage()), 0);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0x0F);
}

TEST_F(HeadDataExtendedBlocks, SpeedParRowsBeyondSevenAreNotCarried) {
    // The block carries eight rows of four columns. Row 8 is preset to show that the decode leaves
    // it untouched, and the fifth column, read as SpeedPar[0][4], gets nothing from the blank page
    // either.
    d.SpeedPar[8][0] = 3.0f;
    StartStructure(30);
    ASSERT_EQ(head.DecodeCameraConfigBlock(PageImage()), 0);
    EXPECT_EQ(d.SpeedPar[7][0], 0.0f);
    EXPECT_EQ(d.SpeedPar[8][0], 3.0f);
    EXPECT_EQ(d.SpeedPar[0][4], -1.0f);
}

TEST_F(HeadDataExtendedBlocks, ExtendedCDSAndPreAmpPages) {
    PageImage xcds;
    // Three tables follow each other: 16 two-byte samples from 0, 64 two-byte dividers from 32
    // (the last at 32 + 2 * 63 = 158) and 16 control bytes from 160 to 175.
    xcds.U16(0, 1).U16(30, 16).U16(32, 100).U16(158, 163).U8(160, 9).U8(175, 10);
    ASSERT_EQ(head.DecodeXCDSBlock(xcds), 0);
    EXPECT_EQ(d.XCDSSamples[0], 1);
    EXPECT_EQ(d.XCDSSamples[15], 16);
    EXPECT_EQ(d.XDigitalPAGDivider[0], 100);
    EXPECT_EQ(d.XDigitalPAGDivider[63], 163);
    EXPECT_EQ(d.XCDSControl[0], 9);
    EXPECT_EQ(d.XCDSControl[15], 10);

    PageImage offsets;
    offsets.U16(0, 5).U16(126, 6).U16(128, 7).U16(254, 8);
    ASSERT_EQ(head.DecodeXPAGOffsetBlock(offsets), 0);
    EXPECT_EQ(d.XDigitalPAGOffset[0], 5);
    EXPECT_EQ(d.XDigitalPAGOffset[63], 6);
    EXPECT_EQ(d.XDigitalBinPAGOffset[0], 7);
    EXPECT_EQ(d.XDigitalBinPAGOffset[63], 8);

    PageImage preAmp;
    // The table is 48 bytes long, so byte 47 is its last entry and byte 48 is already past it.
    preAmp.U8(0, 1).U8(47, 2).U8(48, 3);
    ASSERT_EQ(head.DecodeAnaloguePreAmpBlock(preAmp), 0);
    EXPECT_EQ(d.AnaloguePreAmpSetting[0], 1);
    EXPECT_EQ(d.AnaloguePreAmpSetting[47], 2);
}

TEST_F(HeadDataExtendedBlocks, DynamicOffsetBlockSpansTwoPages) {
    PageImage block(512);
    // Minimum, maximum and range are 64 two-byte values each, starting at 0, 128 and 256. The last
    // range value is at 256 + 2 * 63 = 382 and the enable word at 384, both in the second page.
    block.U16(0, 1).U16(128, 2).U16(256, 3).U16(382, 4).U16(384, 1);
    ASSERT_EQ(head.DecodeDynamicOffsetBlock(block), 0);
    EXPECT_EQ(d.XDigitalPAGDynamicOffsetMin[0], 1);
    EXPECT_EQ(d.XDigitalPAGDynamicOffsetMax[0], 2);
    EXPECT_EQ(d.XDigitalPAGDynamicOffsetRange[0], 3);
    EXPECT_EQ(d.XDigitalPAGDynamicOffsetRange[63], 4);
    EXPECT_EQ(d.DynamicCDSOffsetEnabled, 1);
}

TEST_F(HeadDataExtendedBlocks, R2HVTimingChipAndShortenTables) {
    PageImage r2hv;
    // After the two-byte enable word come 2 x 8 x 3 x 4 single bytes, so the strides are 96, 12
    // and 4. Element [1][7][2][3] is at 2 + 96 + 84 + 8 + 3 = 193, the last byte of the layout.
    r2hv.U16(0, 1).U8(2, 10).U8(2 + 96 + 12 * 7 + 4 * 2 + 3, 20);
    ASSERT_EQ(head.DecodeR2HVBlock(r2hv), 0);
    EXPECT_EQ(d.R2HVEnabled, 1);
    EXPECT_EQ(d.R2HVConfig[0][0][0][0], 10);
    EXPECT_EQ(d.R2HVConfig[1][7][2][3], 20);

    PageImage registers(1792);
    // The registers are four bytes wide in a 2 x 8 x 3 x 9 table with strides 216, 27 and 9. The
    // second half starts at 4 * 216 = 864, and the last element is number 431, at byte 1724.
    registers.U32(864, 0xDEADBEEF).U32(4 * (216 + 27 * 7 + 9 * 2 + 8), 77);
    ASSERT_EQ(head.DecodeTimingChipRegisterBlock(registers), 0);
    EXPECT_EQ(d.TimingChipRegister[1][0][0][0], 0xDEADBEEFu) << "fourth page of the block";
    EXPECT_EQ(d.TimingChipRegister[1][7][2][8], 77u);

    PageImage shorten;
    // Same scheme as the R2HV table but with five entries in the innermost dimension: the last one
    // is at 2 + 120 + 105 + 10 + 4 = 241.
    shorten.U16(0, 1).U8(2 + 120 + 15 * 7 + 5 * 2 + 4, 30);
    ASSERT_EQ(head.DecodeTimingChipShortenBlock(shorten), 0);
    EXPECT_EQ(d.TimingChipEnabled, 1);
    EXPECT_EQ(d.TimingChipShortenConfig[1][7][2][4], 30);
}

TEST_F(HeadDataExtendedBlocks, ClockConfigurationTailFromVersion40) {
    PageImage block(512);
    block.U16(0, 1)
        .U16(2, 100)
        .U16(2 + 2 * (96 + 12 * 7 + 11), 200)
        .U8(386, 3)
        .U8(403, 4)
        .U8(404, 5)
        .U8(413, 6)
        .U16(414, 1);
    // The older version goes first, while the tail fields are still untouched; after a version 40
    // decode they would already hold page values.
    d.EPROMVersion = 39;
    ASSERT_EQ(head.DecodeClockConfigBlock(block), 0);
    EXPECT_EQ(d.PreHClockEnabled, 1);
    EXPECT_EQ(d.PreHClockConfig[0][0][0], 100);
    EXPECT_EQ(d.PreHClockConfig[1][7][11], 200);
    EXPECT_EQ(d.VClockConfig[0], 0);
    EXPECT_EQ(d.ClockConfigsEnabled, 0);

    d.EPROMVersion = 40;
    ASSERT_EQ(head.DecodeClockConfigBlock(block), 0);
    EXPECT_EQ(d.VClockConfig[0], 3);
    EXPECT_EQ(d.VClockConfig[17], 4);
    EXPECT_EQ(d.HClockConfig[0], 5);
    EXPECT_EQ(d.HClockConfig[9], 6);
    EXPECT_EQ(d.ClockConfigsEnabled, 1);
}

TEST_F(HeadDataExtendedBlocks, PotsVoltagesNeedVersion41AndBitZero) {
    PageImage page;
    // Byte 0 holds the flags, followed by two 16 x 3 byte tables at 1 to 48 and 49 to 96. The flag
    // value 0x02 has bit 0 clear, so the tables stay unread even at version 41, though the raw
    // flag byte is still stored.
    page.U8(0, 0x02).U8(1, 11).U8(48, 12).U8(49, 13).U8(96, 14);
    d.EPROMVersion = 41;
    ASSERT_EQ(head.DecodePotsVoltagesBlock(page), 0);
    EXPECT_EQ(d.PotsVoltagesEnabled, 2);
    EXPECT_EQ(d.HighSensitivity[0][0], 0);

    page.U8(0, 0x03);
    // Now bit 0 is set but the version is too low, so again only the flag byte is taken. The case
    // meeting both conditions comes last because it fills the tables.
    d.EPROMVersion = 40;
    ASSERT_EQ(head.DecodePotsVoltagesBlock(page), 0);
    EXPECT_EQ(d.PotsVoltagesEnabled, 3);
    EXPECT_EQ(d.HighSensitivity[0][0], 0);

    d.EPROMVersion = 41;
    ASSERT_EQ(head.DecodePotsVoltagesBlock(page), 0);
    EXPECT_EQ(d.HighSensitivity[0][0], 11);
    EXPECT_EQ(d.HighSensitivity[15][2], 12);
    EXPECT_EQ(d.HighCapacity[0][0], 13);
    EXPECT_EQ(d.HighCapacity[15][2], 14);
}

TEST_F(HeadDataExtendedBlocks, HighCapacityPAGBlock) {
    PageImage page;
    // Two tables of 64 two-byte values fill the page exactly, the second starting at 128.
    page.U16(0, 1).U16(126, 2).U16(128, 3).U16(254, 4);
    ASSERT_EQ(head.DecodeHighCapacityPAGBlock(page), 0);
    EXPECT_EQ(d.Standard[0], 1);
    EXPECT_EQ(d.Standard[63], 2);
    EXPECT_EQ(d.Bin[0], 3);
    EXPECT_EQ(d.Bin[63], 4);
}

TEST_F(HeadDataExtendedBlocks, BlocksShorterThanTheirLayoutAreRefused) {
    const PageImage image(2048, 0x5A);
    const auto bytes = image.Bytes();
    // Each length here is one byte short of its block's layout; this one cuts off the byte at 201.
    EXPECT_EQ(head.DecodeCameraConfigBlock(bytes.first(201)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeXCDSBlock(bytes.first(175)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeXPAGOffsetBlock(bytes.first(255)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeAnaloguePreAmpBlock(bytes.first(47)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeDynamicOffsetBlock(bytes.first(385)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeR2HVBlock(bytes.first(193)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeTimingChipRegisterBlock(bytes.first(1727)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeTimingChipShortenBlock(bytes.first(241)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeClockConfigBlock(bytes.first(415)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodePotsVoltagesBlock(bytes.first(96)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeHighCapacityPAGBlock(bytes.first(255)), THeadData::kBlockRefused);
    // A refused block must leave the description as it was: any copied byte would show up as 0x5A
    // instead of these initial values.
    EXPECT_EQ(d.XCDSSamples[0], 0);
    EXPECT_EQ(d.TimingChipRegister[0][0][0][0], 0u);
    EXPECT_EQ(d.TemperatureNumDecimalPoints, 2);

    // Exactly the layout's length is enough.
    EXPECT_EQ(head.DecodeTimingChipRegisterBlock(bytes.first(1728)), 0);
    // Four equal bytes read the same in either byte order, so this checks that data was taken, not
    // how it is ordered.
    EXPECT_EQ(d.TimingChipRegister[0][0][0][0], 0x5A5A5A5Au);
}

}  // namespace
