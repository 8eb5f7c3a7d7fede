// The head INI loader's frame and its first key groups on small INI files: the System identity
// and head model, sensor geometry with the gate table, AD channels with the pattern names and
// the structure version, and the head electronics.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "HeadIniFile.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "head/HeadIniSections.h"
#include "settings/AcqData.h"
#include "util/SafeString.h"

namespace {

using namespace HeadIniSections;

// --- The loader's frame ---

class HeadIniLoader : public ::testing::Test {
protected:
    // The tests pass the same 5 as the last argument of LoadHeadIni, so the product of the bus and
    // the one of the call agree.
    HeadIniLoader() { controller.productId = 5; }

    // The record is constructed from the controller and the acquisition data. Members are built in
    // declaration order and destroyed in reverse, so both must stay declared above it.
    SimulatedBusController controller;
    TAcqData acqData;
    THeadData record{controller, acqData};
};

// Three unusable paths are tried: a file that was never written, a directory instead of a file,
// and an empty string. Each must give 1, while a file that exists but is empty gives 0 in the next
// test.
TEST_F(HeadIniLoader, MissingFileOrDirectoryReturnsOneAndLeavesTheRecordUntouched) {
    OrvelTest::TempDirectory directory;
    for (const std::string& path :
         {(directory / "absent.ini").string(), directory.Path().string(), std::string()}) {
        EXPECT_EQ(record.LoadHeadIni(path.c_str(), acqData, 5), 1) << path;
    }
    // The null pointer gets its own call because the loop holds std::string items, and a
    // std::string must not be built from a null pointer.
    EXPECT_EQ(record.LoadHeadIni(nullptr, acqData, 5), 1);
    // These are the values of a freshly constructed record. Several differ from what an empty file
    // loads: version 0 against 1, left overscan 16 against 8, options 6 against 14. A loader that
    // wrote its defaults before noticing the failure would therefore be caught here.
    const THeadDescription& d = record.Description;
    EXPECT_STREQ(d.Manufacturer, "");
    EXPECT_STREQ(d.HeadModelNumber, "");
    EXPECT_EQ(d.EPROMVersion, 0);
    EXPECT_EQ(d.NoOverScanLeft, 16);
    EXPECT_EQ(d.Options, 6);
}

// A file without keys is a successful load, not an error: every key falls back to its default,
// including the structure version, which becomes 1 and decides which later sections are read.
TEST_F(HeadIniLoader, EmptyFileReadsEveryDefaultAndSkipsTheVersionGatedSections) {
    const HeadIniFile file;
    ASSERT_EQ(record.LoadHeadIni(file.Path().c_str(), acqData, 5), 0);
    const THeadDescription& d = record.Description;
    // Prefix and number are the two parts of the default head QV753, which is also the section
    // name the other readers look in.
    EXPECT_STREQ(d.HeadModelPrefix, "QV7");
    EXPECT_STREQ(d.HeadModelNumber, "53");
    EXPECT_STREQ(d.Operator, "ZQ");
    EXPECT_STREQ(d.CCDSerialNumber, "00016.17.18");
    EXPECT_EQ(d.NoOverScanLeft, 8);
    EXPECT_EQ(d.FTStorageRows, 524);
    EXPECT_EQ(d.EPROMVersion, 1);
    EXPECT_STREQ(d.PatternPrefix[0], "pat");
    EXPECT_EQ(d.NoSensorOutputs, 1);
    EXPECT_STREQ(d.Manufacturer, "Orvel");
    EXPECT_EQ(d.EMFitTemp, -50);
    EXPECT_EQ(d.Options, 14);
    EXPECT_EQ(d.MinTemp, -60);
    EXPECT_EQ(d.AvailableSpeed[15], 1);
    // Version 1 reaches no gated section: neither their keys' defaults nor their fallbacks.
    EXPECT_EQ(d.TemperatureNumDecimalPoints, 2);
    EXPECT_EQ(d.XCDSControl[0], 0);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0xFF);
    EXPECT_FLOAT_EQ(d.MetadataTickInterval, 25.0f);
}

// --- System identity and head model ---

TEST(HeadIniIdentity, EmptyFileReadsTheSystemDefaults) {
    const HeadIniFile file;
    THeadDescription d;
    // ReadIdentity does two things: it fills the record and returns the name of the head section.
    // The caller needs that name for the readers that take a section argument.
    EXPECT_EQ(ReadIdentity(file.Reader(), d), "QV753");
    EXPECT_STREQ(d.InstrumentVersionInfo, "0000");
    EXPECT_STREQ(d.Operator, "ZQ");
    EXPECT_STREQ(d.DateManufacture, "01/01/2001");
    EXPECT_STREQ(d.LastModified, "01/01/2001");
    EXPECT_STREQ(d.RMA, "0");
    EXPECT_STREQ(d.Grade, "A");
    EXPECT_STREQ(d.SpecialFeatures, "");
    EXPECT_STREQ(d.CCDSerialNumber, "00016.17.18");
    EXPECT_STREQ(d.Headboard, "H1");
    EXPECT_STREQ(d.SystemConfig, "");
    EXPECT_STREQ(d.HeadModelSuffix, "");
}

// The first three characters form the prefix, the rest up to the underscore the number, and the
// next part the suffix. Empty parts between underscores are skipped and a third part is dropped,
// so __QU8C97__BV_Z reads like QU8C97_BV. Number and suffix are cut to five characters in the
// record, but the section name keeps the full text: QV7123456789_ABCDEFG stores 12345 and ABCDE.
// The suffix X is stored yet left out of the section name, so QV753_X is looked up as QV753.
TEST(HeadIniIdentity, HeadValueSplitsIntoModelPartsAndTheHeadSection) {
    const struct {
        const char* head;
        const char* prefix;
        const char* number;
        const char* suffix;
        const char* section;
    } cases[] = {
        {"QU8C97_BV", "QU8", "C97", "BV", "QU8C97_BV"},
        {"QV753_X", "QV7", "53", "X", "QV753"},
        {"__QU8C97__BV_Z", "QU8", "C97", "BV", "QU8C97_BV"},
        {"QV7123456789_ABCDEFG", "QV7", "12345", "ABCDE", "QV7123456789_ABCDEFG"},
        {"ABC", "ABC", "", "", "ABC"},
        // No model of at least three characters: the default head.
        {"", "QV7", "53", "", "QV753"},
        {"AB_CDEF", "QV7", "53", "", "QV753"},
        {"___", "QV7", "53", "", "QV753"},
    };
    for (const auto& c : cases) {
        const HeadIniFile file(std::string("[System]\nHead=") + c.head + "\n");
        THeadDescription d;
        // The returned section is compared apart from the stored parts because it can't be rebuilt
        // from them once a part has been cut.
        EXPECT_EQ(ReadIdentity(file.Reader(), d), c.section) << c.head;
        EXPECT_STREQ(d.HeadModelPrefix, c.prefix) << c.head;
        EXPECT_STREQ(d.HeadModelNumber, c.number) << c.head;
        EXPECT_STREQ(d.HeadModelSuffix, c.suffix) << c.head;
    }
}

// Texts that are too long are shortened rather than refused, and they stay terminated. The fields
// keep 3, 15, 2 and 8 characters: the 18 characters of the serial number lose their last three,
// FGH.
TEST(HeadIniIdentity, TextsAreCutToTheirFields) {
    const HeadIniFile file(
        "[System]\nGrade=ABCDE\nCCDSerialNumber=0123456789ABCDEFGH\nSystemConfig=XYZ\n"
        "InstrumentVersionInfo=123456789\n");
    THeadDescription d;
    ReadIdentity(file.Reader(), d);
    EXPECT_STREQ(d.Grade, "ABC");
    EXPECT_STREQ(d.CCDSerialNumber, "0123456789ABCDE");
    EXPECT_STREQ(d.SystemConfig, "XY");
    EXPECT_STREQ(d.InstrumentVersionInfo, "12345678");
}

TEST(HeadIniIdentity, SectionAndKeyNamesAreFoundInAnyLetterCase) {
    const HeadIniFile file("[SYSTEM]\nhead=QU8C97_BV\nOPERATOR=AB\n[qu8c97_bv]\nformat=100,200\n");
    THeadDescription d;
    // The Head value comes back in the letter case of its value, QU8C97_BV, while the section is
    // written [qu8c97_bv]. The geometry is found only if the section lookup ignores case as well
    // as the key lookup.
    const std::string head = ReadIdentity(file.Reader(), d);
    ReadSensorGeometry(file.Reader(), head, d);
    EXPECT_STREQ(d.Operator, "AB");
    EXPECT_EQ(d.Format[0], 100);
    EXPECT_EQ(d.Format[1], 200);
}

// --- Sensor geometry, temperature rate control and gate table ---

TEST(HeadIniSensorGeometry, EmptyHeadSectionGivesTheLoaderDefaults) {
    const HeadIniFile file;
    THeadDescription d;
    ReadSensorGeometry(file.Reader(), "QV753", d);
    EXPECT_EQ(d.Format[0], 512);
    EXPECT_EQ(d.Format[1], 512);
    EXPECT_FLOAT_EQ(d.Pixel[0], 16.0f);
    EXPECT_FLOAT_EQ(d.Pixel[1], 16.0f);
    EXPECT_EQ(d.NoDarkColumnsLeft, 12);
    EXPECT_EQ(d.NoDarkColumnsRight, 12);
    EXPECT_EQ(d.NoDarkRowsTop, 8);
    EXPECT_EQ(d.NoDarkRowsBottom, 8);
    EXPECT_EQ(d.NoOverScanLeft, 8);
    EXPECT_EQ(d.NoOverScanRight, 8);
    EXPECT_EQ(d.FTStorageRows, 524);
    EXPECT_EQ(d.EMCCDRegisterSize, 568);
    EXPECT_EQ(d.EdgeChange, 130);
    EXPECT_FALSE(d.TemperatureRateControl.TempRateControlEnable);
    EXPECT_EQ(d.TemperatureRateControl.TemperatureShutdown, 20);
    EXPECT_EQ(d.TemperatureRateControl.TemperatureRate, 10u);
    EXPECT_EQ(d.TemperatureRateControl.TemperatureCheckInterval, 60u);
    EXPECT_FALSE(d.GateTable.GateTableValid);
    EXPECT_FLOAT_EQ(d.DataVSSpeed, 13.0f);
    EXPECT_FLOAT_EQ(d.DataVSSpeed2, 1.8f);
    EXPECT_FLOAT_EQ(d.NormalVSSpeed, 3.4f);
}

// Neighbouring keys carry different numbers, so a value that lands in the wrong field shows up.
// TempRateControlEnable=2 checks that a nonzero value other than 1 also enables, and the third
// item of DataVSSpeed, 99, must reach neither speed field.
TEST(HeadIniSensorGeometry, KeysFillTheirOwnFields) {
    const HeadIniFile file(
        "[H]\nFormat=1024,256\nPixel=13.5,26\nNoDarkColumnsLeft=1\nNoDarkColumnsRight=2\n"
        "NoDarkRowsTop=3\nNoDarkRowsBottom=4\nNoOverScanLeft=5\nNoOverScanRight=6\n"
        "FTStorageRows=7\nEMCCDRegisterSize=9\nEdgeChange=10\nTempRateControlEnable=2\n"
        "TemperatureShutdown=-5\nTemperatureRate=3\nTemperatureCheckInterval=30\n"
        "DataVSSpeed=4.5,0.5,99\nNormalVSSpeed=2.25\n");
    THeadDescription d;
    ReadSensorGeometry(file.Reader(), "H", d);
    EXPECT_EQ(d.Format[0], 1024);
    EXPECT_EQ(d.Format[1], 256);
    EXPECT_FLOAT_EQ(d.Pixel[0], 13.5f);
    EXPECT_FLOAT_EQ(d.Pixel[1], 26.0f);
    EXPECT_EQ(d.NoDarkColumnsLeft, 1);
    EXPECT_EQ(d.NoDarkColumnsRight, 2);
    EXPECT_EQ(d.NoDarkRowsTop, 3);
    EXPECT_EQ(d.NoDarkRowsBottom, 4);
    EXPECT_EQ(d.NoOverScanLeft, 5);
    EXPECT_EQ(d.NoOverScanRight, 6);
    EXPECT_EQ(d.FTStorageRows, 7);
    EXPECT_EQ(d.EMCCDRegisterSize, 9);
    EXPECT_EQ(d.EdgeChange, 10);
    EXPECT_TRUE(d.TemperatureRateControl.TempRateControlEnable);
    EXPECT_EQ(d.TemperatureRateControl.TemperatureShutdown, -5);
    EXPECT_EQ(d.TemperatureRateControl.TemperatureRate, 3u);
    EXPECT_EQ(d.TemperatureRateControl.TemperatureCheckInterval, 30u);
    EXPECT_FLOAT_EQ(d.DataVSSpeed, 4.5f);
    EXPECT_FLOAT_EQ(d.DataVSSpeed2, 0.5f);
    EXPECT_FLOAT_EQ(d.NormalVSSpeed, 2.25f);
}

// The list defaults apply to a missing key, not to missing items of a key that is present. Empty
// items don't hold a place: in ,,8 the 8 is the first item and goes to Pixel[0].
TEST(HeadIniSensorGeometry, ListsWithTooFewItemsLeaveTheRestAsTheyWere) {
    const HeadIniFile file("[H]\nFormat=100\nPixel=,,8\nDataVSSpeed=2\n");
    THeadDescription d;
    // The values set here differ from the loader defaults 512, 16 and 1.8, so an untouched field
    // can be told from one filled with its default.
    d.Format[1] = 77;
    d.Pixel[1] = 7.0f;
    d.DataVSSpeed2 = 0.25f;
    ReadSensorGeometry(file.Reader(), "H", d);
    EXPECT_EQ(d.Format[0], 100);
    EXPECT_EQ(d.Format[1], 77);
    EXPECT_FLOAT_EQ(d.Pixel[0], 8.0f);
    EXPECT_FLOAT_EQ(d.Pixel[1], 7.0f);
    EXPECT_FLOAT_EQ(d.DataVSSpeed, 2.0f);
    EXPECT_FLOAT_EQ(d.DataVSSpeed2, 0.25f);
}

// Builds the lines GateParams1 to GateParams<count>. The first item of each is its own row number,
// so after a load GateParams[0][n] must be n + 1: keys count from 1, the table from 0.
std::string GateRows(int32_t count) {
    std::string text;
    for (int32_t n = 1; n <= count; ++n) {
        text += "GateParams" + std::to_string(n) + "=" + std::to_string(n) + ",2,3,4,5\n";
    }
    return text;
}

// The count is stored whatever it is, but rows are read only for a valid one. 4294967295 is stored
// as -1, its low 32 bits seen as a signed number.
TEST(HeadIniSensorGeometry, GateTableIsReadOnlyForTwoToTwentyFivePoints) {
    const struct {
        const char* points;
        bool valid;
        int32_t stored;
    } cases[] = {
        {"0", false, 0},           {"1", false, 1},   {"2", true, 2},
        {"25", true, 25},          {"26", false, 26}, {"-1", false, -1},
        {"4294967295", false, -1},
    };
    for (const auto& c : cases) {
        // All files hold 26 rows, one more than the largest valid count, so rows missing from the
        // table are due to the count and not to the file.
        const HeadIniFile file(std::string("[H]\nNumberGatePoints=") + c.points +
                               "\nGateOffset1=1.5\nGateOffset2=2.5\nGateOffset3=3.5\n" +
                               GateRows(26));
        THeadDescription d;
        // Set beforehand so that the reader has to clear the flag for a bad count; the initial
        // false would otherwise hide a reader that leaves it alone.
        d.GateTable.GateTableValid = true;
        ReadSensorGeometry(file.Reader(), "H", d);
        const TFixedStringArray& table = d.GateTable;
        EXPECT_EQ(table.GateTableValid, c.valid) << c.points;
        EXPECT_EQ(table.NumberGatePoints, c.stored) << c.points;
        // Item 604 reports the count as read; a column item refuses a count beyond the rows.
        std::array<uint8_t, 4 * 26> item{};
        // The buffer has room for 26 four-byte values, so its size can't be the reason for a
        // refusal. The assertion stops the test before an uncopied buffer is examined.
        ASSERT_EQ(table.GetItem(604, item), TGatePointTable::kItemCopied) << c.points;
        // One byte is enough to tell the cases apart: a count of 25 gives 25 and -1 gives 255.
        EXPECT_EQ(item[0], static_cast<uint8_t>(c.stored)) << c.points;
        // This is a wider range than the valid one. Counts 0 and 1 make the table invalid but stay
        // within the rows, so the column item is still copied for them; -1 and 26 are refused.
        const bool beyondRows = c.stored < 0 || c.stored > TGatePointTable::kMaxGatePoints;
        EXPECT_EQ(table.GetItem(605, item),
                  beyondRows ? TGatePointTable::kRowCountOutOfRange : TGatePointTable::kItemCopied)
            << c.points;
        // The offsets are checked in every case: they are read independently of the count, even
        // when no row is.
        EXPECT_FLOAT_EQ(table.GateOffset[0], 1.5f) << c.points;
        EXPECT_FLOAT_EQ(table.GateOffset[2], 3.5f) << c.points;
        // For an invalid count no row at all may be stored, so 26 must not end as 25 rows. With
        // count 2 the first parameter holds 1, 2 and then zeros.
        const int32_t rows = c.valid ? c.stored : 0;
        for (int32_t n = 0; n < TFixedStringArray::kMaxGatePoints; ++n) {
            EXPECT_FLOAT_EQ(table.GateParams[0][n], n < rows ? static_cast<float>(n + 1) : 0.0f)
                << c.points << " row " << n;
        }
    }
}

TEST(HeadIniSensorGeometry, GateRowsTakeTheFormOfTheVersionTheFileStates) {
    const std::string rows = "NumberGatePoints=2\nGateParams1=1,2,3,4,5\nGateParams2=6,7,x,9,10\n";
    {
        // Before version 31: five values into parameter rows 0 to 4, up to an item that does
        // not parse.
        const HeadIniFile file("[H]\n" + rows);
        THeadDescription d;
        // Marks the place of the item x. The second row stores 6 and 7 and stops there: the mark
        // must survive, and the 9 behind it must not arrive, so GateParams[3][1] stays 0.
        d.GateTable.GateParams[2][1] = -9.0f;
        ReadSensorGeometry(file.Reader(), "H", d);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[4][0], 5.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[1][1], 7.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[2][1], -9.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[3][1], 0.0f);
    }
    {
        // From version 31: four values into rows 0, 5, 6 and 7 already on the first load of the
        // record, whose version field still holds the constructor's 0.
        const HeadIniFile file("[H]\nEPROMVersion=31\n" + rows);
        THeadDescription d;
        // A precondition of this case: the form must be chosen by the version in the file. Going
        // by the field of the record, still 0 here, would read the older form.
        ASSERT_EQ(d.EPROMVersion, 0);
        ReadSensorGeometry(file.Reader(), "H", d);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[0][0], 1.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[5][0], 2.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[6][0], 3.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[7][0], 4.0f);
        // In the older form these two would hold 2 and 5. The zeros show that the second value
        // went to row 5 instead and that the fifth value was dropped.
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[1][0], 0.0f);
        EXPECT_FLOAT_EQ(d.GateTable.GateParams[4][0], 0.0f);
    }
}

// --- AD channels, pattern names and structure version ---

TEST(HeadIniChannels, DefaultChannelListDeclaresChannelTwo) {
    const HeadIniFile file;
    THeadDescription d;
    // The readers share the record: the prefix is the part of a pattern name in front of the model
    // number, so the number must be in place before ReadChannelsAndPatterns runs. ReadIdentity
    // stores it when a file is loaded.
    SafeStrCpy(d.HeadModelNumber, "53");
    ReadChannelsAndPatterns(file.Reader(), "QV753", d);
    EXPECT_STREQ(d.ADChannelType[0], "");
    EXPECT_STREQ(d.ADChannelType[1], "A");
    EXPECT_STREQ(d.ADChannelType[2], "");
    EXPECT_STREQ(d.ADChannelType[3], "");
    EXPECT_EQ(d.ADPipeLine[0], 3);
    EXPECT_EQ(d.ADPipeLine[1], 4);
    EXPECT_EQ(d.ADPipeLine[3], 3);
    EXPECT_EQ(d.ADFilter[1], 0);
    // Without a HellMaster key and without a loop pattern the name becomes the text ERROR, and
    // loop mode stays off.
    EXPECT_STREQ(d.HellMaster, "ERROR");
    EXPECT_FALSE(d.HellLoopMode);
    EXPECT_EQ(d.OffsetRangeAdjust, 0);
    EXPECT_EQ(d.EPROMVersion, 1);
    // Only channel 2 is declared, yet at version 1 every channel gets the prefix. Version 4 sets
    // it for the channel of the pattern name alone.
    for (const auto& prefix : d.PatternPrefix) {
        EXPECT_STREQ(prefix, "pat");
    }
}

// The first list item is the count, not a channel, so 3A leaves channel 3 without a type. 2B and
// 2C both name channel 2 and the later one wins: type C, filter 9 and pipeline 7, the number
// before the comma of 7,1. OffsetRangeAdjust=257 keeps its low eight bits, 1.
TEST(HeadIniChannels, LaterEntriesForAChannelOverwriteEarlierOnes) {
    const HeadIniFile file(
        "[H]\nADChannels=3A,1A,2B,2C\nAD1APipeLine=5\nAD2BPipeLine=6\nAD2CPipeLine=7,1\n"
        "AD1AFilter=27\nAD2BFilter=8\nAD2CFilter=9\nHellAD1A=x53.txt\nHellMaster=m.txt\n"
        "OffsetRangeAdjust=257\nEPROMVersion=2\n");
    THeadDescription d;
    SafeStrCpy(d.HeadModelNumber, "53");
    SafeStrCpy(d.PatternPrefix[0], "old");
    ReadChannelsAndPatterns(file.Reader(), "H", d);
    EXPECT_STREQ(d.ADChannelType[0], "A");
    EXPECT_STREQ(d.ADChannelType[1], "C");
    EXPECT_STREQ(d.ADChannelType[2], "");
    EXPECT_EQ(d.ADPipeLine[0], 5);
    EXPECT_EQ(d.ADPipeLine[1], 7);
    EXPECT_EQ(d.ADPipeLine[2], 3);
    EXPECT_EQ(d.ADFilter[0], 27);
    EXPECT_EQ(d.ADFilter[1], 9);
    EXPECT_STREQ(d.HellMaster, "m.txt");
    EXPECT_EQ(d.OffsetRangeAdjust, 1);
    EXPECT_EQ(d.EPROMVersion, 2);
    // The count names channel 3, which has no pattern name: the prefixes stay.
    EXPECT_STREQ(d.PatternPrefix[0], "old");
    EXPECT_STREQ(d.PatternPrefix[1], "PAT");
}

// Channel n is stored at index n - 1, so 0A and 5B would fall outside the indexes 0 to 3. A
// refused or empty item doesn't end the list: 4D, the last one, is still read, along with its
// pipeline 6.
TEST(HeadIniChannels, ChannelDigitsOutsideOneToFourAreRefused) {
    const HeadIniFile file(
        "[H]\nADChannels=2,0A,5B,XC,,4D\nAD0APipeLine=9\nAD5BPipeLine=9\nAD4DPipeLine=6\n"
        "HellAD5B=evil53.txt\n");
    THeadDescription d;
    SafeStrCpy(d.HeadModelNumber, "53");
    ReadChannelsAndPatterns(file.Reader(), "H", d);
    EXPECT_STREQ(d.ADChannelType[0], "");
    EXPECT_STREQ(d.ADChannelType[1], "");
    EXPECT_STREQ(d.ADChannelType[2], "");
    EXPECT_STREQ(d.ADChannelType[3], "D");
    EXPECT_EQ(d.ADPipeLine[0], 3);
    EXPECT_EQ(d.ADPipeLine[3], 6);
    for (const auto& prefix : d.PatternPrefix) {
        EXPECT_STREQ(prefix, "PAT");
    }
}

// A loop pattern without a master takes another path: loop.txt becomes the master name and the
// channel list is ignored, so 1B and its pipeline 9 leave no trace. HellFunction supplies channel
// 2 with type A and, from abc53_x.txt, the prefix abc.
TEST(HeadIniChannels, MissingMasterWithALoopPatternReadsOnlyTheFunctionPattern) {
    const HeadIniFile file(
        "[H]\nADChannels=2,1B\nAD1BPipeLine=9\nHellLoop1=loop.txt\nHellFunction=abc53_x.txt\n"
        "EPROMVersion=4\n");
    THeadDescription d;
    SafeStrCpy(d.HeadModelNumber, "53");
    // Shows that the loop path doesn't clear the types of other channels.
    SafeStrCpy(d.ADChannelType[2], "Z");
    ReadChannelsAndPatterns(file.Reader(), "H", d);
    EXPECT_TRUE(d.HellLoopMode);
    EXPECT_STREQ(d.HellMaster, "loop.txt");
    EXPECT_STREQ(d.ADChannelType[0], "");
    EXPECT_STREQ(d.ADChannelType[1], "A");
    EXPECT_STREQ(d.ADChannelType[2], "Z");
    EXPECT_EQ(d.ADPipeLine[0], 3);
    EXPECT_STREQ(d.PatternPrefix[1], "abc");
    EXPECT_STREQ(d.PatternPrefix[0], "PAT");
}

// The prefix is the text before 53_. Without the underscore, as in pat53.txt, nothing matches and
// PAT stays. A long prefix is cut to six characters, and a name that starts with the model number
// gives an empty prefix, which does replace PAT. The files have no ADChannels key, so the default
// list declares the channel 2A that HellAD2A belongs to.
TEST(HeadIniChannels, PrefixesFromVersionFourNeedTheModelNumberFollowedByAnUnderscore) {
    const struct {
        const char* name;
        const char* prefix;
    } cases[] = {
        {"pat53.txt", "PAT"},
        {"pat53_2A.txt", "pat"},
        {"longprefix53_2A.txt", "longpr"},
        {"53_2A.txt", ""},
    };
    for (const auto& c : cases) {
        const HeadIniFile file(std::string("[H]\nEPROMVersion=4\nHellAD2A=") + c.name + "\n");
        THeadDescription d;
        SafeStrCpy(d.HeadModelNumber, "53");
        ReadChannelsAndPatterns(file.Reader(), "H", d);
        EXPECT_STREQ(d.PatternPrefix[1], c.prefix) << c.name;
        EXPECT_STREQ(d.PatternPrefix[0], "PAT") << c.name;
    }
}

// The item 3ABC is accepted as channel 3 and only its type is shortened; the leading 1 is again
// the count.
TEST(HeadIniChannels, TypeTextsAreCutToOneCharacter) {
    const HeadIniFile file("[H]\nADChannels=1,3ABC\n");
    THeadDescription d;
    ReadChannelsAndPatterns(file.Reader(), "H", d);
    EXPECT_STREQ(d.ADChannelType[2], "A");
}

// --- Cooling, head electronics and identity numbers ---

TEST(HeadIniElectronics, EmptyHeadSectionGivesTheLoaderDefaults) {
    const HeadIniFile file;
    THeadDescription d;
    ReadElectronics(file.Reader(), "H", d);
    // This is the index of Vacuum in the table of the next test.
    EXPECT_EQ(d.Cooling, 2);
    EXPECT_EQ(d.HeadType, 8);
    EXPECT_EQ(d.DDGAddress, 43);
    EXPECT_EQ(d.InternalFan, 1);
    EXPECT_EQ(d.BaselineCorrection, 128);
    EXPECT_EQ(d.NoSensorOutputs, 1);
    EXPECT_EQ(d.CompensationRiseDelay, 0);
    EXPECT_EQ(d.CompensationFallWidth, 0);
    EXPECT_EQ(d.Baseline, 1000);
    EXPECT_EQ(d.BaselineClampLevel, 1000);
    EXPECT_EQ(d.MinSoftwareVersion, 38404096);
    EXPECT_EQ(d.AssemblyRevision, 1);
    EXPECT_EQ(d.MapRevision, 1);
    EXPECT_EQ(d.MaxGain, 255);
    EXPECT_EQ(d.GainDAC, 8);
    EXPECT_EQ(d.ext_cds_cap, 0);
    EXPECT_STREQ(d.szCameraFriendlyName, "");
    EXPECT_EQ(d.nSerialNumber, 0);
    EXPECT_EQ(d.CCDManufacturer, 0);
}

// A text outside the list, such as Water, ends at 2, the same index as Vacuum and as a missing
// key. A blank at the end of the value does no harm: Unlimited is still found as 5.
TEST(HeadIniElectronics, CoolingTextsMatchExactly) {
    const struct {
        const char* text;
        int32_t index;
    } cases[] = {{"Single", 0},    {"Three", 1},  {"Vacuum", 2},     {"Unknown", 3}, {"Four", 4},
                 {"Unlimited", 5}, {"vacuum", 2}, {"Unlimited ", 5}, {"Water", 2}};
    for (const auto& c : cases) {
        const HeadIniFile file(std::string("[H]\nCooling=") + c.text + "\n");
        THeadDescription d;
        // Set to a value other than the fallback, so the 2 for an unknown text must have been
        // written by the reader.
        d.Cooling = 0;
        ReadElectronics(file.Reader(), "H", d);
        EXPECT_EQ(d.Cooling, c.index) << c.text;
    }
}

// Numbers too large for their field are neither refused nor limited to its maximum; the high bits
// are lost. 65537 is 65536 + 1 and leaves 1, 257 leaves 1, and 70000 leaves 4464. The sign of the
// serial number is kept.
TEST(HeadIniElectronics, ValuesKeepTheLowBitsOfTheirFields) {
    const HeadIniFile file(
        "[H]\nMaxGain=65537\nEngineVersion=257\namp_rst_v=70000\nnSerialNumber=-3\n"
        "szCameraFriendlyName=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\nGainDAC=12\n");
    THeadDescription d;
    ReadElectronics(file.Reader(), "H", d);
    EXPECT_EQ(d.MaxGain, 1);
    EXPECT_EQ(d.EngineVersion, 1);
    EXPECT_EQ(d.amp_rst_v, 70000 - 65536);
    EXPECT_EQ(d.nSerialNumber, -3);
    EXPECT_EQ(d.GainDAC, 12);
    // The name in the file has 36 characters, of which the field keeps 29.
    EXPECT_EQ(std::strlen(d.szCameraFriendlyName), 29u);
}

}  // namespace
