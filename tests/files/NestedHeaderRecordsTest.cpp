// The user text and the two spectrograph records: bounded appends and their records byte for
// byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "files/CalvorSpectrographRecord.h"
#include "files/SpectrographRecord.h"
#include "files/UserText.h"

namespace {

// Compares the bytes of three records nested in the header with literal text, and checks how the
// user text bounds what it takes in. Blanks and line ends are part of the expected strings,
// because some fields are length-prefixed and run into the next one, and a reader depends on the
// exact layout.
template <class Record>
std::string Written(const Record& record) {
    std::ostringstream out(std::ios::binary);
    out << record;
    return out.str();
}

TEST(UserText, FreshTextWritesTagSizeAnd2048Nuls) {
    const TUserText text;
    EXPECT_EQ(Written(text), "65538 2048\n" + std::string(2048, '\0'));
}

TEST(UserText, LongTextIsCutAt2048AndTheRecordStaysFixedSize) {
    TUserText text;
    const std::string source(3000, 'x');
    EXPECT_EQ(text.SetText(source.c_str(), 3000), 2048u);
    EXPECT_EQ(text.GetLength(), 2048u);
    EXPECT_EQ(Written(text), "65538 2048\n" + std::string(2048, 'x'));
}

TEST(UserText, AppendTakesOnlyTheRoomLeft) {
    TUserText text;
    const std::string first(2045, 'a');
    text.SetText(first.c_str(), 2045);
    // 2048 - 2045 leaves room for 3, so "012" is taken and the rest is dropped; the return value
    // is the number of bytes taken.
    EXPECT_EQ(text.Append("0123456789", 10), 3u);
    EXPECT_EQ(text.GetLength(), 2048u);
    EXPECT_EQ(std::string(text.GetText()).substr(2045), "012");
}

TEST(UserText, EmbeddedNulShortensTheLengthButItsBytesAreWritten) {
    TUserText text;
    const char source[] = {'a', 'b', 'c', 'd', '\0', 'e', 'f'};
    EXPECT_EQ(text.Append(source, sizeof source), 7u);
    EXPECT_EQ(text.GetLength(), 4u);
    const std::string record = Written(text);
    // The payload starts at 11, the length of the line "65538 2048" with its newline. GetLength
    // stops at the NUL, but the e and f behind it are still in the record.
    EXPECT_EQ(record.substr(11, 7), std::string(source, sizeof source));
}

TEST(UserText, NullSourceAppendsNothing) {
    TUserText text;
    text.SetText("kept", 4);
    EXPECT_EQ(text.Append(nullptr, 100), 0u);
    // SetText replaces the old text even when the source is null, so "kept" is gone and the length
    // is 0.
    EXPECT_EQ(text.SetText(nullptr, 5), 0u);
    EXPECT_EQ(text.GetLength(), 0u);
}

TEST(CalvorSpectrographRecord, ResetRecordWritesSevenLinesEndingInABlank) {
    const TCalvorSpectrographRecord record;
    EXPECT_EQ(Written(record),
              "65540 0 0 500 0 0 1200 1200\n"
              "0 10\n"
              "0 0 0 0 0  0 0 0 0 0 0 10\n"
              "0 CV410i\n"
              "0 10\n"
              "0 10\n"
              "0 0 ");
}

TEST(CalvorSpectrographRecord, IntegersAndPairsLandOnTheirLines) {
    TCalvorSpectrographRecord record;
    for (int i = 0; i < 12; ++i) {
        (i < 6 ? record.mIntegers4To9[i] : record.mIntegers10To15[i - 6]) = 4 + i;
    }
    record.mPairFlags = {1, 2, 3, 4};
    record.mPairValues = {0.5f, 1.5f, 2.5f, 3.5f};
    std::snprintf(record.mText2, sizeof record.mText2, "ab");
    // The output order is not the index order: integers 4 and 6 come last, and the third pair
    // precedes the second.
    EXPECT_EQ(Written(record),
              "65540 0 0 500 0 0 1200 1200\n"
              "1 0.5\n"
              "5 7 8 9 2 ab 10 11 12 13 14 3 2.5\n"
              "15 CV410i\n"
              "2 1.5\n"
              "4 3.5\n"
              "4 6 ");
}

TEST(SpectrographRecord, ResetRecordAndANameRunningIntoFloat3) {
    TSpectrographRecord record;
    EXPECT_EQ(Written(record), "65537 0 500 1200\n0 999 999\n");
    std::snprintf(record.mName, sizeof record.mName, "abc");
    record.mFloat3 = 0.0001f;
    record.mFloat4 = 0.00001f;
    // No separator stands between the name and mFloat3, so a reader needs the length 3 to split
    // "abc0.0001".
    EXPECT_EQ(Written(record), "65537 0 500 1200\n3 abc0.0001 1e-05\n");
}

}  // namespace
