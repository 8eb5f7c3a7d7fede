/*
 * Checks where each entry of the gain, HR offset and front-end gain tables is read from. The pages
 * are filled with words that hold their own byte offset, so a decoded entry equals its address and
 * the expected values are address formulas. The gain and HR offset decoders also take a product
 * number that selects the layout: -1 gives four channels with four speeds, while 17 and 18 give
 * channel zero with eight speeds for two converters. Entries that a page does not carry must keep
 * their initial 1000.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"

namespace {

// A page whose 32-bit (or 16-bit) words hold their own byte offset, so every decoded entry tells
// where it was read from.
PageImage OffsetWords32() {
    PageImage page;
    for (uint32_t offset = 0; offset < 256; offset += 4) {
        page.U32(offset, offset);
    }
    return page;
}

PageImage OffsetWords16() {
    PageImage page;
    for (uint16_t offset = 0; offset < 256; offset += 2) {
        page.U16(offset, offset);
    }
    return page;
}

class HeadDataCalibrationTables : public ::testing::Test {
protected:
    SimulatedBusController controller;
    TAcqData acqData;
    THeadData head{controller, acqData};
    // Bound to a member of head, so it has to be declared after it. The tests read results through
    // it and cannot change them.
    const THeadDescription& d = head.Description;
};

// Each channel takes 64 bytes, split into four groups of 16. ChRange of channel 2 at speed 3 is at
// 128 + 48 + 12 = 188, and the last word used is at 252.
TEST_F(HeadDataCalibrationTables, StandardGainPageFillsFourChannelsAndFourSpeeds) {
    ASSERT_EQ(head.DecodeGainTableBlock(OffsetWords32(), 1, -1), 0);
    for (int a = 0; a < 4; ++a) {
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(d.ChNormal[1][a][s], 64 * a + 4 * s);
            EXPECT_EQ(d.ChMin[1][a][s], 64 * a + 16 + 4 * s);
            EXPECT_EQ(d.ChMax[1][a][s], 64 * a + 32 + 4 * s);
            EXPECT_EQ(d.ChRange[1][a][s], 64 * a + 48 + 4 * s);
        }
        EXPECT_EQ(d.ChNormal[1][a][4], 1000) << "speeds 4 to 7 are not carried";
    }
    // Only the table named by the argument, here 1, may change, and this layout has nothing for
    // the second converter.
    EXPECT_EQ(d.ChNormal[0][0][0], 1000);
    EXPECT_EQ(d.ChNormalADC2[1][0][0], 1000);
}

TEST_F(HeadDataCalibrationTables, VexaUltraGainPageFillsChannelZeroAndBothConverters) {
    // All three tables are decoded before any check, so a decode that spilled into another table
    // would be noticed.
    for (int g = 0; g < 3; ++g) {
        ASSERT_EQ(head.DecodeGainTableBlock(OffsetWords32(), g, 17), 0);
    }
    for (int g = 0; g < 3; ++g) {
        for (int s = 0; s < 8; ++s) {
            // Groups of 32 bytes, eight speeds each. The second converter's groups start at 128,
            // and its last range is at 224 + 28 = 252.
            EXPECT_EQ(d.ChNormal[g][0][s], 4 * s);
            EXPECT_EQ(d.ChMin[g][0][s], 32 + 4 * s);
            EXPECT_EQ(d.ChRange[g][0][s], 96 + 4 * s);
            EXPECT_EQ(d.ChNormalADC2[g][0][s], 128 + 4 * s);
            EXPECT_EQ(d.ChRangeADC2[g][0][s], 224 + 4 * s);
        }
        EXPECT_EQ(d.ChNormal[g][1][0], 1000);
        EXPECT_EQ(d.ChNormal[g][3][7], 1000);
    }
}

TEST_F(HeadDataCalibrationTables, GainIndexOutsideTheTableIsRefused) {
    // Valid tables are 0 to 2; both layouts refuse an index outside them.
    EXPECT_EQ(head.DecodeGainTableBlock(OffsetWords32(), 3, -1), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeGainTableBlock(OffsetWords32(), -1, 18), THeadData::kBlockRefused);
}

TEST_F(HeadDataCalibrationTables, StandardHROffsetGroupsInterleave) {
    ASSERT_EQ(head.DecodeHROffsetBlock(OffsetWords16(), -1), 0);
    // Worked by hand, apart from the loop's formula: the ranges of gain 0 at byte 24 come after
    // the offsets of gain 1 at byte 16.
    EXPECT_EQ(d.ChHRRange[0][0][0], 24);
    EXPECT_EQ(d.ChHROffset[1][0][0], 16);
    for (int a = 0; a < 4; ++a) {
        for (int g = 0; g < 3; ++g) {
            const int group = 16 * (3 * a + g);
            for (int s = 0; s < 4; ++s) {
                EXPECT_EQ(d.ChHROffset[g][a][s], group + 2 * s);
                // The ranges start 24 bytes after their own group, so they fill the second half of
                // the following one. The last group starts at 16 * 11 = 176 and its ranges end at
                // byte 207, which makes the table 208 bytes long.
                EXPECT_EQ(d.ChHRRange[g][a][s], group + 24 + 2 * s);
            }
        }
    }
    EXPECT_EQ(d.ChHROffset[0][0][4], 1000);
    EXPECT_EQ(d.ChHROffsetADC2[0][0][0], 1000);
}

TEST_F(HeadDataCalibrationTables, VexaUltraHROffsetPage) {
    ASSERT_EQ(head.DecodeHROffsetBlock(OffsetWords16(), 18), 0);
    for (int g = 0; g < 3; ++g) {
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(d.ChHROffset[g][0][s], 16 * g + 2 * s);
            // Three gains of 16 bytes come first, then the second converter's from byte 48. The
            // last word is at 94, so 96 bytes are needed.
            EXPECT_EQ(d.ChHROffsetADC2[g][0][s], 48 + 16 * g + 2 * s);
        }
    }
    EXPECT_EQ(d.ChHROffset[0][1][0], 1000);
    EXPECT_EQ(d.ChHRRange[0][0][0], 1000);
}

TEST_F(HeadDataCalibrationTables, FrontEndGainPageGroupsInterleave) {
    ASSERT_EQ(head.DecodeFrontEndGainBlock(OffsetWords16()), 0);
    EXPECT_EQ(d.ChClamp[0][0][0], 32);
    EXPECT_EQ(d.ChVGA[1][0][0], 24);
    EXPECT_EQ(d.ChPxGA[1][0][0], 40);
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 2; ++b) {
            // Groups start every 24 bytes but reach over 40, so neighbours overlap without sharing
            // a byte: group 0 uses 0 to 7, 16 to 23 and 32 to 39, group 1 uses 24 to 31, 40 to 47
            // and 56 to 63.
            const int group = 24 * (2 * a + b);
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(d.ChVGA[b][a][c], group + 2 * c);
                EXPECT_EQ(d.ChPxGA[b][a][c], group + 16 + 2 * c);
                EXPECT_EQ(d.ChClamp[b][a][c], group + 32 + 2 * c);
            }
        }
    }
}

TEST_F(HeadDataCalibrationTables, ShortPagesAreRefused) {
    const PageImage page = OffsetWords16();
    // Each page is one byte shorter than its layout needs.
    EXPECT_EQ(head.DecodeHROffsetBlock(page.Bytes().first(207), -1), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeHROffsetBlock(page.Bytes().first(95), 17), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeFrontEndGainBlock(page.Bytes().first(207)), THeadData::kBlockRefused);
    EXPECT_EQ(head.DecodeGainTableBlock(page.Bytes().first(255), 0, -1), THeadData::kBlockRefused);
    // A refused page must leave the tables as they were. The first word of this page is 0, so a
    // partial decode would show here.
    EXPECT_EQ(d.ChHROffset[0][0][0], 1000);
    EXPECT_EQ(d.ChVGA[0][0][0], 77);
    EXPECT_EQ(d.ChNormal[0][0][0], 1000);
}

}  // namespace
