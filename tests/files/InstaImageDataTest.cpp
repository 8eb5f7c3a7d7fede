// The acquisition header: record 65567 of a fresh header byte for byte, raw mode bytes, bounded
// text setters, its XML element and the conversion of a time record to calendar time.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "files/InstaImageData.h"
#include "files/SifDataXML.h"
#include "support/ScopedTimeZone.h"

namespace {

// Builds the expected bytes of a header record by hand and compares them with what the stream
// operator writes, so a change of field order, separator or default shows up as a byte difference.
// The header takes its time stamp from the clock on construction, so the byte tests fix the stamp
// before they write. The other header tests set fields directly or by setter and check the stored
// value or the XML. The last test stands apart and checks the calendar conversion in a fixed time
// zone.
constexpr int32_t kTimeStamp = 1234567890;

std::string Written(TInstaImageData& header) {
    std::ostringstream out(std::ios::binary);
    out << header;
    return out.str();
}

// Record 65567 of a fresh header stamped kTimeStamp, from the layout tables, with the three
// mode bytes given.
std::string GoldenRecord(char acquisitionMode, char triggerMode, char readMode) {
    // The count constructor keeps one zero byte; a std::string made from the literal "\0" would be
    // empty, and the field would vanish from the record.
    const std::string nul(1, '\0');
    const std::vector<std::string> values = {"0",
                                             "0",
                                             "1",
                                             std::to_string(kTimeStamp),
                                             "-999",  // 2-6
                                             nul,
                                             nul,
                                             nul,
                                             std::string(1, acquisitionMode),
                                             std::string(1, triggerMode),  // 7-11
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             nul,
                                             "0",
                                             "0",  // 12-19
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",  // 20-27
                                             std::string(1, readMode),
                                             nul,  // 28-29
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",  // 30-40
                                             "0",
                                             "1.6e-05",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "1",
                                             "-999",  // 41-48
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "-1",
                                             "0",
                                             "0",
                                             "0",
                                             "0",  // 49-58
                                             "0",
                                             "1",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",  // 59-69
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0",
                                             "0"};  // 70-76
    std::string record = "65567";
    for (const std::string& value : values) {
        // A blank goes before each value, so a NUL or a newline used as a mode byte still fills
        // exactly one position between two blanks.
        record += " " + value;
    }
    // Texts are written with their length first: 7 for Unknown, then 0 for the empty title two
    // lines down.
    record += " 7\nUnknown \n";
    record += " 0 0";
    record += " 0\n \n";
    // The user text has a fixed size of 2048 bytes, so an empty one still fills its record with
    // NULs. Tag 65538 also opens the shutter line below and the line that ends the record, so a
    // reader has to go by position and not by tag.
    record += "65538 2048\n" + std::string(2048, '\0') + "\n";
    record += "65538 " + std::string("\x01 ") + nul + " \x02 " + nul + " 0 0\n";
    // This nested record ends in a blank without a newline; the newline after that blank belongs
    // to the enclosing header.
    record +=
        "65540 0 0 500 0 0 1200 1200\n0 10\n0 0 0 0 0  0 0 0 0 0 0 10\n0 CV410i\n0 10\n0 10\n"
        "0 0 \n";
    record += "65537 0 500 1200\n0 999 999\n\n";
    record += "65539 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0 0\n0 0 0\n\n";
    record += "-1\n";
    record += "65538 0 0 0 0 0 1 1 1 1\n";
    return record;
}

TEST(InstaImageData, FreshHeaderWritesTheGoldenRecord) {
    TInstaImageData header;
    header.SetTimeStamp(kTimeStamp);
    const std::string record = Written(header);
    ASSERT_EQ(record.size(), GoldenRecord('\0', '\0', '\0').size());
    EXPECT_EQ(record, GoldenRecord('\0', '\0', '\0'));
    EXPECT_EQ(Written(header), record) << "a second write gives the same bytes";
}

// Positions count the tag 65567 as 1. The mode is stored as the byte itself, so 3 becomes the byte
// 0x03 and not the digit '3', which would be 0x33.
TEST(InstaImageData, ModeBytesAreRawAtPositions10_11And28) {
    TInstaImageData header;
    header.SetTimeStamp(kTimeStamp);
    header.SetAcquisitionMode(3);
    header.SetTriggerMode(0);
    header.SetReadMode(4);
    EXPECT_EQ(Written(header), GoldenRecord('\x03', '\0', '\x04'));
    // Also a mode byte that reads as a separator stays one byte.
    header.SetReadMode('\n');
    // With a newline at position 28 a reader has to take one raw byte there; skipping white space
    // would swallow the mode and shift the fields after it.
    EXPECT_EQ(Written(header), GoldenRecord('\x03', '\0', '\n'));
}

TEST(InstaImageData, ResetReadsTheClockAndKeepsUserRecords) {
    const auto before = static_cast<int32_t>(std::time(nullptr));
    TInstaImageData header;
    EXPECT_GE(header.miTimeStamp, before - 5);
    EXPECT_LE(header.miTimeStamp, before + 5);

    header.miImageWidth = 640;
    header.mUserText.SetText("note", 4);
    header.SetAveragingFactor(3);
    header.SetTitle("T");
    header.Reset();
    // Reset saves the old width in miInteger1 before it zeroes miImageWidth; in the other order
    // the 640 would be lost. User text and averaging factor survive a Reset, while the title is
    // emptied and the head model goes back to Unknown.
    EXPECT_EQ(header.miInteger1, 640);
    EXPECT_EQ(header.miImageWidth, 0);
    EXPECT_STREQ(header.mUserText.GetText(), "note");
    EXPECT_EQ(header.miAveragingFactor, 3);
    EXPECT_STREQ(header.mTitle, "");
    EXPECT_STREQ(header.mHeadModel, "Unknown");
}

TEST(InstaImageData, TextSettersKeepAt271Characters) {
    TInstaImageData header;
    // 400 characters exceed the limit, so each setter has to cut the text and keep its first 271.
    const std::string longText(400, 'q');
    header.SetTitle(longText.c_str());
    header.SetHeadModel(longText.c_str());
    header.SetPreAmpGainText(longText.c_str());
    EXPECT_EQ(std::string(header.mTitle), longText.substr(0, 271));
    EXPECT_EQ(std::string(header.mHeadModel), longText.substr(0, 271));
    EXPECT_EQ(std::string(header.mPreAmpGainText), longText.substr(0, 271));
    // A null pointer clears the title rather than leaving the 271 characters from before.
    header.SetTitle(nullptr);
    EXPECT_STREQ(header.mTitle, "");
}

TEST(InstaImageData, CountConvertStoresOneForAnyNonZero) {
    TInstaImageData header;
    header.SetCountConvert(7);
    EXPECT_EQ(header.miCountConvert, 1u);
    header.SetCountConvert(0);
    EXPECT_EQ(header.miCountConvert, 0u);
}

std::string Xml(const TInstaImageData& header) {
    TSifDataXML builder;
    header.WriteXML(builder);
    std::ostringstream out;
    out << builder;
    return out.str();
}

TEST(InstaImageData, XmlElementCutsTextsAndPicksTheSpectrographSerial) {
    TInstaImageData header;
    const std::string gain(150, 'g');
    header.SetPreAmpGainText(gain.c_str());
    const std::string empty = Xml(header);
    // The header stores up to 271 characters of this text, so the 150 set here are kept in full;
    // the cut to 100 happens when the XML is made.
    EXPECT_NE(empty.find("<PreAmpGainText>" + gain.substr(0, 100) + "</PreAmpGainText>"),
              std::string::npos);
    // No spectrograph is marked present yet, so the element is written empty instead of being left
    // out.
    EXPECT_NE(empty.find("<SpectrographSerial></SpectrographSerial>"), std::string::npos) << empty;
    EXPECT_NE(empty.find("<mSec>0</mSec><DIRECT_IRIS_PRESENT>0</DIRECT_IRIS_PRESENT>"
                         "<DIRECT_IRIS_POSITION>-1</DIRECT_IRIS_POSITION>"
                         "<SIDE_IRIS_PRESENT>0</SIDE_IRIS_PRESENT>"
                         "<SIDE_IRIS_POSITION>-1</SIDE_IRIS_POSITION>"),
              std::string::npos)
        << empty;

    // Both serial numbers are filled before either flag is set, so the choice can depend on
    // miPresent alone: SPE2 is taken while just mSpectrograph is present, CAL1 once both are.
    std::snprintf(header.mCalvorSpectrograph.mSerialNumber, 20, "CAL1");
    std::snprintf(header.mSpectrograph.mSerialNumber, 20, "SPE2");
    header.mSpectrograph.miPresent = 1;
    EXPECT_NE(Xml(header).find("<SpectrographSerial>SPE2</"), std::string::npos);
    header.mCalvorSpectrograph.miPresent = 1;
    EXPECT_NE(Xml(header).find("<SpectrographSerial>CAL1</"), std::string::npos);
}

// The fields hold the full year and a month counted from 1, unlike std::tm, which wants 119 and 1
// for this date. 10:20:30 in the zone is 13:20:30 UTC, so the result is 1549880430 + 10800 =
// 1549891230. The date was a Monday, so the weekday 6 contradicts it and must not sway the result.
TEST(SystemTimeToTimeT, ConvertsLocalTimeWithoutDaylightSaving) {
    const OrvelTest::ScopedTimeZone zone("UTC+3");  // POSIX: three hours west of UTC
    TSystemTime time;
    time.wYear = 2019;
    time.wMonth = 2;
    time.wDay = 11;
    time.wHour = 10;
    time.wMinute = 20;
    time.wSecond = 30;
    time.wDayOfWeek = 6;       // ignored
    time.wMilliseconds = 999;  // ignored
    // 2019-02-11 10:20:30 UTC is 1549880430; local time three hours behind UTC.
    EXPECT_EQ(SystemTimeToTimeT(time), 1549880430 + 3 * 3600);
}

}  // namespace
