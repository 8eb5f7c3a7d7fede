// The intensified head's EEPROM record read from a simulated head bus: every field from where the
// head keeps it, the record mark, the layouts that SVERNO selects, the serial number, the optical
// table's bounds, and transfers that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "IntensifierRecordHead.h"
#include "support/ScopedTimeScale.h"

namespace {

using Head = IntensifierRecordHead;

// Runs the record's Read against a simulated head and checks what ends up in its fields, its table
// and its fit. The bus order shapes the expectations: control device 87 first, then page 80 with
// the mark, page 81, and the table from 82 on. Failures up to page 81 fail the read, whereas
// trouble in the table merely shortens or empties it. The returned status and IsValid answer
// different questions, so the tests check them separately. Tests that try several images build a
// new head for each, because memory, faults and the record keep their state.
class IntensifierRecord : public ::testing::Test {
protected:
    OrvelTest::ScopedTimeScale fast{1000.0};
    Head head;
};

TEST_F(IntensifierRecord, EveryFieldIsReadFromWhereTheHeadKeepsIt) {
    // Text slots are 20 bytes apart, from 61 to 161. The single COOLER byte at 181 shifts the
    // following slots to 182, 202 and 222.
    head.Record("1.2")
        .Text(0, 61, "03/04/2005")
        .Text(0, 81, "06/07/2008")
        .Text(0, 101, "AB")
        .Text(0, 121, "QH9")
        .Text(0, 141, "55")
        .Text(0, 161, "XY")
        .Byte(0, 181, 4)
        .Text(0, 182, "B")
        .Text(0, 202, "NONE")
        .Text(0, 222, "12.34.56");
    head.Float(1, 0, 12.5f).Float(1, 4, 6.25f).Int(1, 8, 1600).Int(1, 12, 200);
    head.Int(1, 16, 1).Int(1, 20, 2).Int(1, 24, 3).Int(1, 28, 4);
    // The word 0x44332211 is stored low byte first, as 11 22 33 44 at offsets 38 to 41. CCDFLAG3
    // has no byte of its own here: it is read from offset 39, inside that word, and so is 0x22.
    head.Byte(1, 32, 0x11).Byte(1, 33, 0x22).Int(1, 34, -7).Int(1, 38, 0x44332211);
    head.Byte(1, 43, 0x55);
    head.Text(1, 44, "18").Text(1, 64, "G").Text(1, 84, "07").Text(1, 104, "X");
    head.Text(1, 124, "P46").Text(1, 144, "4.0").Text(1, 164, "C").Text(1, 184, "D");
    head.Text(1, 204, "7").Text(1, 228, "H2");
    // Neighbouring flags alternate between 1 and 0, so reading one from the next offset would
    // show. HEADBOARD's slot from 228 to 247 separates DirectGate at 248 from the other four.
    head.Byte(1, 224, 1).Byte(1, 225, 0).Byte(1, 226, 1).Byte(1, 227, 0).Byte(1, 248, 1);

    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    const TIntensifierRecord& r = head.record;
    EXPECT_TRUE(r.IsValid());
    EXPECT_STREQ(r.SVERNO, "1.2");
    EXPECT_STREQ(r.IVERNO, "SN-1234");
    EXPECT_STREQ(r.DOM, "03/04/2005");
    EXPECT_STREQ(r.DATE, "06/07/2008");
    EXPECT_STREQ(r.OPERATOR, "AB");
    EXPECT_STREQ(r.HEAD, "QH9");
    EXPECT_STREQ(r.DEVICE, "55");
    EXPECT_STREQ(r.SENSOR, "XY");
    EXPECT_EQ(r.COOLER, 4);
    EXPECT_STREQ(r.GRADE, "B");
    EXPECT_STREQ(r.FEATURES, "NONE");
    EXPECT_STREQ(r.CCDNO, "12.34.56");
    EXPECT_EQ(r.PIXELSIZE[0], 12.5f);
    EXPECT_EQ(r.PIXELSIZE[1], 6.25f);
    EXPECT_EQ(r.FORMAT[0], 1600);
    EXPECT_EQ(r.FORMAT[1], 200);
    EXPECT_EQ(std::vector<int32_t>(r.DUMMIES, r.DUMMIES + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.CCDFLAG1, 0x11);
    EXPECT_EQ(r.CCDFLAG2, 0x22);
    EXPECT_EQ(r.CCDWORD1, -7);
    EXPECT_EQ(r.CCDWORD2, 0x44332211);
    EXPECT_EQ(r.CCDFLAG3, 0x22) << "the second byte of CCDWORD2";
    EXPECT_EQ(r.CCDFLAG4, 0x55);
    EXPECT_STREQ(r.TUBEDIAM, "18");
    EXPECT_STREQ(r.GATEWIDTH, "G");
    EXPECT_STREQ(r.TUBEOPT, "07");
    EXPECT_STREQ(r.PCATHODE, "X");
    EXPECT_STREQ(r.PHOSPHOR, "P46");
    EXPECT_STREQ(r.PALVER, "4.0");
    EXPECT_STREQ(r.GATERVER, "C");
    EXPECT_STREQ(r.DDGVER, "D");
    EXPECT_STREQ(r.PLDVER, "7");
    EXPECT_STREQ(r.HEADBOARD, "H2");
    EXPECT_EQ(r.VUDUREZUVIV, 1);
    EXPECT_EQ(r.GENII, 0);
    EXPECT_EQ(r.FILMLESS, 1);
    EXPECT_EQ(r.DDG, 0);
    EXPECT_EQ(r.DirectGate, 1);
    // Reading also hands the serial number, the digits of SN-1234, to the controller.
    EXPECT_EQ(head.controller.GetCameraSerialNumber(), 1234);

    // The control device takes its two blocks before anything is read.
    const auto transfers = head.controller.bus.Log().Transfers();
    // Stops the test here if the log is too short for the indexing below.
    ASSERT_GE(transfers.size(), 3u);
    EXPECT_EQ(transfers[0].address, 87);
    EXPECT_EQ(transfers[0].bytes, (std::vector<uint8_t>{0xFF, 0x02}));
    EXPECT_EQ(transfers[1].address, 87);
    EXPECT_EQ(transfers[1].bytes, (std::vector<uint8_t>{0xFF, 0x02, 0x06}));
}

TEST_F(IntensifierRecord, HeadWithoutTheRecordMarkIsNotRead) {
    // Overwrites the mark that Record() has just placed at the first byte of page 80.
    head.Record().Byte(0, 0, 42);
    // kRead says that the transfers worked, not that a record was found; a caller has to ask
    // IsValid for that.
    EXPECT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    EXPECT_FALSE(head.record.IsValid());
    EXPECT_STREQ(head.record.IDSTRING, "Orvel Technology") << "nothing read past the mark";
    const auto addresses = head.controller.AddressesSeen();
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 81), 0) << "page 81 is not read";
}

TEST_F(IntensifierRecord, TextsAreAlwaysTerminatedInsideTheirSlots) {
    head.Record().Byte(0, 61, 0);  // DOM: empty
    // Fills all 20 bytes of the slot with 'a' to 't' and leaves no terminator. The last place is
    // needed for the NUL, so 't' is dropped.
    for (uint8_t i = 0; i < 20; ++i) {
        head.Byte(0, static_cast<uint8_t>(81 + i), static_cast<uint8_t>('a' + i));  // DATE
    }
    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    EXPECT_STREQ(head.record.DOM, "");
    EXPECT_STREQ(head.record.DATE, "abcdefghijklmnopqrs") << "nineteen characters and the NUL";
    // This slot was not written by the test; erased EEPROM bytes read as 0xFF, which is no
    // terminator either.
    EXPECT_STREQ(head.record.OPERATOR, std::string(19, '\xFF').c_str()) << "an erased slot";
}

TEST_F(IntensifierRecord, SerialNumberIsTheFirstNumberOfIVERNO) {
    // The dash in SN-1234 is not taken as a sign, and A7B9 stops at the B. Text without digits
    // gives 0, and a number too large for 32 bits is held at 2147483647 instead of wrapping.
    const std::vector<std::pair<std::string, int32_t>> cases{
        {"SN-1234", 1234},
        {"A7B9", 7},
        {"none", 0},
        {"", 0},
        {"99999999999", std::numeric_limits<int32_t>::max()},
    };
    for (const auto& [text, serial] : cases) {
        SCOPED_TRACE(text);
        Head h;
        h.Record().Text(0, 41, text);
        h.record.Read();
        EXPECT_EQ(h.controller.GetCameraSerialNumber(), serial);
    }
}

TEST_F(IntensifierRecord, LayoutVersionSelectsDirectGateAndTheRowForm) {
    struct Case {
        const char* version;
        uint8_t directGate;
        bool fiveValues;
    };
    // The two features arrive separately: 1.1 brings the DirectGate byte but keeps two-value rows,
    // and 1.2 adds five-value rows. The version "2" shows that later versions keep both.
    for (const Case& c :
         {Case{"1.0", 0, false}, Case{"1.1", 1, false}, Case{"1.2", 1, true}, Case{"2", 1, true}}) {
        SCOPED_TRACE(c.version);
        Head h;
        // The byte at 248 is 1 in each image, so the 0 expected for version 1.0 means that the
        // byte is ignored.
        h.Record(c.version).Byte(1, 248, 1).Table(4);
        for (int32_t row = 0; row < 4; ++row) {
            const auto x = static_cast<float>(row + 1);
            if (c.fiveValues) {
                h.FiveValueRow(row, {100.0f + x, x, 0.5f, x, 0.25f});
            } else {
                h.TwoValueRow(row, x, 100.0f + x);
            }
        }
        ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        EXPECT_EQ(h.record.DirectGate, c.directGate);
        ASSERT_EQ(h.record.GetPoints(), 4);
        if (c.fiveValues) {
            EXPECT_EQ(h.record.GetColumn(0)[1], 102.0f);
            EXPECT_EQ(h.record.GetColumn(2)[1], 0.5f);
            EXPECT_EQ(h.record.GetColumn(4)[1], 0.25f);
        } else {
            // A two-value row is spread over the five columns: for x = 2 the first value fills
            // columns 1 and 3, the second, 102, goes to column 0, and columns 2 and 4 stay 0.
            EXPECT_EQ(h.record.GetColumn(1)[1], 2.0f);
            EXPECT_EQ(h.record.GetColumn(3)[1], 2.0f);
            EXPECT_EQ(h.record.GetColumn(0)[1], 102.0f);
            EXPECT_EQ(h.record.GetColumn(2)[1], 0.0f);
            EXPECT_EQ(h.record.GetColumn(4)[1], 0.0f);
        }
    }
}

TEST_F(IntensifierRecord, RowCountMustLieBetween2And254) {
    // 1 and 255 lie just outside the accepted range. A refused count leaves no rows, but the
    // record stays valid and the table keeps its name.
    for (const int32_t rows : {-1, 0, 1, 255, 1000}) {
        SCOPED_TRACE(rows);
        Head h;
        h.Record().Table(rows);
        EXPECT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        EXPECT_TRUE(h.record.IsValid());
        EXPECT_EQ(h.record.GetPoints(), 0);
        EXPECT_STREQ(h.record.TableName, "OPTICAL");
    }
    Head h;
    h.Record().Table(2).FiveValueRow(0, {1, 1, 1, 1, 1}).FiveValueRow(1, {2, 2, 2, 2, 2});
    EXPECT_EQ(h.record.Read(), TIntensifierRecord::kRead);
    EXPECT_EQ(h.record.GetPoints(), 2);
}

// Rising measured values: nothing is trimmed, so Points counts the rows read.
void RisingFiveValueRows(Head& h, int32_t rows) {
    for (int32_t row = 0; row < rows; ++row) {
        // A value equals its position in the run, 5 * row + column, so an expected number tells
        // directly where it was stored.
        const auto k = static_cast<float>(row * 5);
        h.FiveValueRow(row, {k, k + 1, k + 2, k + 3, k + 4});
    }
}

TEST_F(IntensifierRecord, FiveValueRowsRunOnOverTheFollowingDevices) {
    head.Record("1.2").Table(30);
    RisingFiveValueRows(head, 30);
    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    ASSERT_EQ(head.record.GetPoints(), 30);
    // Value 62 of the run is the first of device 83, value 126 the first of device 84.
    EXPECT_EQ(head.record.GetColumn(1)[12], 61.0f);
    // Rows may straddle two devices: row 25 has value 125 at the end of device 83 and its other
    // four values on device 84.
    EXPECT_EQ(head.record.GetColumn(0)[25], 125.0f);
    EXPECT_EQ(head.record.GetColumn(4)[29], 149.0f);
}

TEST_F(IntensifierRecord, TableStopsWhereItsPagesEnd) {
    {
        // Five-value rows would reach the control device after 63 rows.
        Head h;
        // 254 is the largest accepted count. Device 82 holds 62 values and 83 to 86 hold 64 each,
        // 318 together. That is 63 whole rows, or 315 values; the next row would need values up to
        // 319.
        h.Record("1.2").Table(254);
        RisingFiveValueRows(h, 63);
        ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        EXPECT_EQ(h.record.GetPoints(), 63);
    }
    {
        // Two-value rows: page 82 holds 30; a longer count would run past its end.
        Head h;
        h.Record("1.0").Table(40);
        for (int32_t row = 0; row < 30; ++row) {
            h.TwoValueRow(row, static_cast<float>(row + 1), 7.0f);
        }
        ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        EXPECT_EQ(h.record.GetPoints(), 30);
        // The last row kept is the thirtieth, so the page's final row is not lost.
        EXPECT_EQ(h.record.GetColumn(1).back(), 30.0f);
    }
}

TEST_F(IntensifierRecord, FailedRowEndsTheTableWithoutAnError) {
    head.Record("1.2").Table(30);
    RisingFiveValueRows(head, 30);
    // Rows 0 to 24 use values 0 to 124, which end on device 83. Row 25 begins there but needs
    // device 84, and the incomplete row is dropped whole.
    head.controller.faults.SetI2CNack(84, true);
    EXPECT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    EXPECT_TRUE(head.record.IsValid());
    EXPECT_EQ(head.record.GetPoints(), 25) << "the rows on devices 82 and 83";
}

TEST_F(IntensifierRecord, FailedTransferBeforeTheTableFailsTheRead) {
    // 7.5 differs from the default of 13, so the check below can tell that page 81 did not reach
    // the field.
    head.Record().Float(1, 0, 7.5f);
    head.controller.faults.SetI2CNack(81, true);
    EXPECT_EQ(head.record.Read(), TIntensifierRecord::kI2CFailure);
    EXPECT_FALSE(head.record.IsValid());
    EXPECT_STREQ(head.record.IVERNO, "SN-1234") << "what was read keeps its value";
    EXPECT_EQ(head.record.PIXELSIZE[0], 13.0f) << "the rest keeps its default";

    // The control device is addressed before any page, so its silence also fails the read.
    Head silentControl;
    silentControl.Record();
    silentControl.controller.faults.SetI2CNack(87, true);
    EXPECT_EQ(silentControl.record.Read(), TIntensifierRecord::kI2CFailure);
}

TEST_F(IntensifierRecord, MakerIdentityIsComparedIgnoringCase) {
    // The whole text has to match: a longer one with the same beginning and a shorter one both
    // make the record invalid, while Read itself still succeeds.
    for (const auto& [identity, valid] :
         std::vector<std::pair<std::string, bool>>{{"ORVEL TECHNOLOGY", true},
                                                   {"orvel technology", true},
                                                   {"Orvel Technology Ltd", false},
                                                   {"Orvel", false}}) {
        SCOPED_TRACE(identity);
        Head h;
        h.Record().Text(0, 1, identity);
        ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        EXPECT_EQ(h.record.IsValid(), valid);
    }
}

TEST_F(IntensifierRecord, ReadTableIsFitted) {
    head.Record("1.2").Table(5);
    for (int32_t row = 0; row < 5; ++row) {
        const auto x = static_cast<float>(row + 1);
        // The abscissa is the middle of columns 1 and 3: (x - 0.25 + x + 0.25) / 2 = x. Had column
        // 1 been used alone, the constant term would come out as 2.78 instead of 2.
        head.FiveValueRow(row, {2.0f + 3.0f * x + 0.5f * x * x, x - 0.25f, 0.0f, x + 0.25f, 0.0f});
    }
    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    // The coefficients may be absent, so this must hold before they are dereferenced.
    ASSERT_TRUE(head.record.GetCoefficients());
    EXPECT_NEAR((*head.record.GetCoefficients())[0], 2.0, 1e-9);
    EXPECT_NEAR((*head.record.GetCoefficients())[1], 3.0, 1e-9);
    EXPECT_NEAR((*head.record.GetCoefficients())[2], 0.5, 1e-9);
}

TEST_F(IntensifierRecord, SingularFitIsReportedAfterTheRecordWasRead) {
    head.Record("1.2").Table(4);
    for (int32_t row = 0; row < 4; ++row) {
        // x runs from -5 to -2, which leaves the fit without a single usable point.
        const auto x = static_cast<float>(row - 5);  // abscissas below zero count for nothing
        head.FiveValueRow(row, {1.0f, x, 0.0f, x, 0.0f});
    }
    // The status is the only thing that suffers: the fit comes after the fields are read, so the
    // record remains valid and simply has no coefficients.
    EXPECT_EQ(head.record.Read(), TIntensifierRecord::kSingularFit);
    EXPECT_TRUE(head.record.IsValid());
    EXPECT_FALSE(head.record.GetCoefficients());
}

}  // namespace
