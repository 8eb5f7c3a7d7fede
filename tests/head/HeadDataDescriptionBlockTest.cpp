/*
 * Checks the decoding of the description page, structure page 1, into THeadDescription. The page
 * cannot be read alone: the version and model number from page 0 decide which fields are taken and
 * which master file applies, so the fixture decodes an identity page before each description page.
 * One head serves a whole test, and a field that a version does not carry keeps the value from
 * before, which several tests use by decoding repeatedly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"

namespace {

class HeadDataDescriptionBlock : public ::testing::Test {
protected:
    // Decodes page 1 as the loaders do, after a page 0 of `version` and `modelNumber`.
    int32_t Decode(const PageImage& page, uint8_t version, const char* modelNumber = "") {
        PageImage identity = IdentityPage(version);
        identity.Text(50, modelNumber);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(head.DecodeIdentityBlock(identity), 0);
        return head.DecodeDescriptionBlock(page);
    }

    SimulatedBusController controller;
    TAcqData acqData;
    THeadData head{controller, acqData};
    const THeadDescription& d = head.Description;
};

TEST_F(HeadDataDescriptionBlock, DecodesGeometrySpeedsAndChannels) {
    PageImage page;
    // Fields are packed without alignment, such as the float at byte 65 and the 32-bit value at
    // 85. Sums such as 157 + 12 name the start of an array plus the distance to its entry 3.
    page.F32(0, 13.0f)
        .F32(4, 13.5f)
        .I32(8, 1024)
        .I32(12, 1002)
        .I32(16, 4)
        .I32(20, 5)
        .I32(24, 6)
        .I32(28, 7)
        .I32(32, 8)
        .I32(36, 9)
        .I32(40, 1037)
        .I32(44, -1)
        .F32(48, 0.6f)
        .F32(52, 1.7f)
        .F32(56, 3.3f)
        .I32(60, 99)
        .U8(64, 1)
        .F32(65, 30.0f)
        .F32(69, 5.0f)
        .F32(73, 27.0f)
        .Text(77, "AB")
        .U8(81, 2)
        .U8(84, 5)
        .I32(85, 777)
        .I32(89, 0x03000000)
        .U8(102, 4)
        .U8(103, 5)
        .U8(108, 10)
        .U8(109, 11)
        .U8(110, 21)
        .U8(111, 22)
        .U8(112, 23)
        .U16(113, 300)
        .U16(115, 400)
        .U16(117, 1000)
        .U8(119, 12)
        .U8(120, 3)
        .U8(121, 1)
        .U8(122, 2)
        .U8(123, 3)
        .U8(124, 14)
        .F32(125, 4.5f)
        .F32(153, 17.25f)
        .F32(157 + 12, 2.0f)
        .U8(179, 1)
        .U8(182, 4)
        .I32(183 + 12, 3)
        .I32(199, 500);

    // Version 16 is high enough for every field set above; the next test shows the versions at
    // which they begin.
    ASSERT_EQ(Decode(page, 16), 0);
    EXPECT_EQ(d.Pixel[0], 13.0f);
    EXPECT_EQ(d.Pixel[1], 13.5f);
    EXPECT_EQ(d.Format[0], 1024);
    EXPECT_EQ(d.Format[1], 1002);
    EXPECT_EQ(d.NoDarkColumnsLeft, 4);
    EXPECT_EQ(d.NoOverScanRight, 9);
    EXPECT_EQ(d.FTStorageRows, 1037);
    EXPECT_EQ(d.EMCCDRegisterSize, -1);
    EXPECT_EQ(d.DataVSSpeed2, 0.6f);
    EXPECT_EQ(d.NormalVSSpeed, 1.7f);
    EXPECT_EQ(d.DataVSSpeed, 3.3f);
    EXPECT_EQ(d.EdgeChange, 99);
    EXPECT_EQ(d.NoSensorOutputs, 1);
    EXPECT_EQ(d.MaxLSSpeed, 30.0f);
    EXPECT_EQ(d.MaxHRSpeed, 5.0f);
    EXPECT_EQ(d.MaxHSSpeed, 27.0f);
    // One byte per channel from 77 on, each turned into a text of its own.
    EXPECT_STREQ(d.ADChannelType[0], "A");
    EXPECT_STREQ(d.ADChannelType[1], "B");
    EXPECT_STREQ(d.ADChannelType[2], "") << "a zero byte is an empty text";
    EXPECT_EQ(d.ADPipeLine[0], 2);
    EXPECT_EQ(d.ADPipeLine[1], 0);
    EXPECT_EQ(d.ADPipeLine[3], 5);
    EXPECT_EQ(d.BaselineClampLevel, 777);
    EXPECT_EQ(d.MinSoftwareVersion, 0x03000000);
    EXPECT_EQ(d.AssemblyRevision, 4);
    EXPECT_EQ(d.MapRevision, 5);
    EXPECT_EQ(d.BrentaHCGLow, 10);
    EXPECT_EQ(d.BrentaHCGHigh, 11);
    EXPECT_EQ(d.BrentaReferenceOffset[0], 21);
    EXPECT_EQ(d.BrentaReferenceOffset[2], 23);
    EXPECT_EQ(d.BrentaReferenceOffset[3], 0) << "entry 3 is not on this page";
    EXPECT_EQ(d.amp_rst_v, 300);
    EXPECT_EQ(d.cds_bias_v, 400);
    EXPECT_EQ(d.MaxGain, 1000);
    EXPECT_EQ(d.GainDAC, 12);
    EXPECT_EQ(d.ext_cds_cap, 3);
    EXPECT_EQ(d.byModelTypeMajor, 1);
    EXPECT_EQ(d.byModelTypeRevision, 3);
    EXPECT_EQ(d.BrentaRegisterBits, 14);
    EXPECT_EQ(d.ChHRSensitivity[0], 4.5f);
    EXPECT_EQ(d.ChLSSensitivity[0], 0.0f);
    // Entry 3 is at byte 153, so the array starts at 153 - 12 = 141, where this page holds zeros.
    EXPECT_EQ(d.ChLSSensitivity[3], 17.25f);
    EXPECT_EQ(d.PreAmpMult[3], 2.0f);
    EXPECT_EQ(d.CompensationRiseDelay, 1);
    EXPECT_EQ(d.CompensationFallWidth, 4);
    EXPECT_EQ(d.ADFilter[3], 3);
    EXPECT_EQ(d.Baseline, 500);
}

// The same page is decoded with rising versions on one head. A field holds its initial value until
// its version is reached, then takes the page's. The order matters, because a value once taken
// would stay after a step back to a lower version.
TEST_F(HeadDataDescriptionBlock, VersionGatesKeepEarlierValues) {
    PageImage page;
    page.I32(85, 777).I32(89, 5).U8(102, 9).U16(117, 1000).U8(119, 12).U8(120, 3);
    ASSERT_EQ(Decode(page, 8), 0);
    // Initial values: the page's 1000 and 12 are ignored at version 8 and taken at 9.
    EXPECT_EQ(d.MaxGain, 255);
    EXPECT_EQ(d.GainDAC, 8);
    ASSERT_EQ(Decode(page, 9), 0);
    EXPECT_EQ(d.MaxGain, 1000);
    EXPECT_EQ(d.GainDAC, 12);
    EXPECT_EQ(d.ext_cds_cap, 0);
    ASSERT_EQ(Decode(page, 12), 0);
    EXPECT_EQ(d.ext_cds_cap, 3);
    EXPECT_EQ(d.BaselineClampLevel, 1000);
    ASSERT_EQ(Decode(page, 13), 0);
    EXPECT_EQ(d.BaselineClampLevel, 777);
    // Version 13 takes the clamp level but not yet the minimum software version, which follows by
    // 15, or the assembly revision, which waits for 16.
    EXPECT_EQ(d.MinSoftwareVersion, 0x024A0000);
    EXPECT_EQ(d.AssemblyRevision, 1);
    ASSERT_EQ(Decode(page, 15), 0);
    EXPECT_EQ(d.MinSoftwareVersion, 5);
    EXPECT_EQ(d.AssemblyRevision, 1);
    ASSERT_EQ(Decode(page, 16), 0);
    EXPECT_EQ(d.AssemblyRevision, 9);
}

TEST_F(HeadDataDescriptionBlock, OldStructuresShareOnePatternPrefix) {
    PageImage page;
    // Version 3 reads the single prefix at 173 and copies it to all entries. The texts at 203 and
    // 209 are there to show that those places are not read.
    page.Text(173, "OLD").Text(203, "NEW0").Text(209, "NEW1");
    ASSERT_EQ(Decode(page, 3), 0);
    for (const auto& prefix : d.PatternPrefix) {
        EXPECT_STREQ(prefix, "OLD");
    }
}

TEST_F(HeadDataDescriptionBlock, PatternPrefixWithHighBitIsCleared) {
    PageImage page;
    // Prefixes are six bytes apart from 203. PRE222 fills its six bytes, so no zero separates it
    // from the next one at 221. The hex escape ends before X, which is not a hex digit, and gives
    // one byte with the high bit set.
    page.Text(203, "PRE0").Text(209, "\xC1XY").Text(215, "PRE222").Text(221, "3");
    ASSERT_EQ(Decode(page, 4), 0);
    EXPECT_STREQ(d.PatternPrefix[0], "PRE0");
    // Looks at the whole buffer: the letters after the bad byte must be gone too.
    for (char c : d.PatternPrefix[1]) {
        EXPECT_EQ(c, '\0');
    }
    EXPECT_STREQ(d.PatternPrefix[2], "PRE222");
    EXPECT_STREQ(d.PatternPrefix[3], "3");
}

TEST_F(HeadDataDescriptionBlock, MasterFileOfA4240Model) {
    PageImage page;
    page.Text(227, "stored.txt").U8(255, 6);
    ASSERT_EQ(Decode(page, 4, "4240"), 0);
    // Below version 5 the name follows from the model number, and neither the stored name nor byte
    // 255 is used.
    EXPECT_STREQ(d.HellMaster, "master4240.txt");
    EXPECT_EQ(d.OffsetRangeAdjust, 0);

    ASSERT_EQ(Decode(page, 5, "4240"), 0);
    EXPECT_STREQ(d.HellMaster, "stored.txt");
    EXPECT_EQ(d.OffsetRangeAdjust, 6);

    // From version 5 the page's name is copied even when empty, so it does not fall back to the
    // name made from the model.
    ASSERT_EQ(Decode(PageImage(), 5, "4240"), 0);
    EXPECT_STREQ(d.HellMaster, "") << "an empty stored name replaces the rule's";

    ASSERT_EQ(Decode(PageImage(), 4, "X4240"), 0);
    EXPECT_STREQ(d.HellMaster, "master4240.txt") << "the model test is a substring test";
}

TEST_F(HeadDataDescriptionBlock, OtherModelsBelowVersion5KeepTheirMasterFile) {
    ASSERT_EQ(Decode(PageImage(), 4, "897"), 0);
    // The initial name, since neither the model rule nor the page applies.
    EXPECT_STREQ(d.HellMaster, "master.txt");
}

TEST_F(HeadDataDescriptionBlock, MasterNameOf28CharactersStaysWholeAndTerminated) {
    const std::string name(28, 'm');
    PageImage page;
    // The name fills bytes 227 to 254 and the adjustment follows directly at 255. Without a zero
    // in between, a copy one byte too long would take 0xFF into the name.
    page.Text(227, name).U8(255, 0xFF);
    ASSERT_EQ(Decode(page, 5), 0);
    EXPECT_EQ(std::string(d.HellMaster), name);
    EXPECT_EQ(d.OffsetRangeAdjust, 0xFF);
}

TEST_F(HeadDataDescriptionBlock, ShortPageIsRefused) {
    const PageImage page;
    // 200 bytes cut off the baseline, which occupies 199 to 202. The page is refused as a whole:
    // the format at byte 8 is present but still not taken.
    EXPECT_EQ(head.DecodeDescriptionBlock(page.Bytes().first(200)), THeadData::kBlockRefused);
    EXPECT_EQ(d.Format[0], 512);
}

}  // namespace
