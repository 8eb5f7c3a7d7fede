/*
 * Checks a document of sections and keys that is held in memory, written and read through typed
 * calls, and saved as an ini file. Every call answers with a status code, and a refused read must
 * leave its output alone, which is why outputs start with telltale values. Tests that save a file
 * use a fixture with a temporary directory; the others work on the document only. The last test
 * closes the loop by reading a saved file back through ProfileReader.
 */
#include "util/OrvelIniParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "support/FileContents.h"
#include "support/TempDirectory.h"
#include "util/ProfileReader.h"

namespace {

using OrvelTest::ReadWholeFile;
using Parser = TOrvelIniParser;

// GoogleTest builds a new fixture object for each test, so each test gets its own directory object
// and cannot meet files of another.
class IniParserFile : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return (mDirectory / name).string(); }

    const OrvelTest::TempDirectory mDirectory{"orvel_ini_"};
};

// Stores a text and reads it as a number in a fresh document. The start value 12345 is no expected
// result, so a read that reports kDone without storing anything is noticed.
std::int32_t LongReadBackOf(const char* text) {
    Parser parser;
    EXPECT_EQ(parser.WriteString("S", "K", text), Parser::kDone);
    std::int32_t value = 12345;
    EXPECT_EQ(parser.ReadLong("S", "K", value), Parser::kDone) << text;
    return value;
}

// Starts from true, so an expected false proves that the read stored its result. The opposite
// direction, false to true, is checked at the end of the boolean test.
bool BooleanReadBackOf(const char* text) {
    Parser parser;
    EXPECT_EQ(parser.WriteString("S", "K", text), Parser::kDone);
    bool value = true;
    EXPECT_EQ(parser.ReadBoolean("S", "K", value), Parser::kDone) << text;
    return value;
}

}  // namespace

TEST_F(IniParserFile, SaveOfAnEmptyDocumentWritesNoFile) {
    const Parser parser;
    EXPECT_EQ(parser.Save(PathOf("a.ini").c_str()), Parser::kDocumentEmpty);
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.ini")));
}

TEST_F(IniParserFile, SaveWritesSignatureSectionsInOrderAndCrLfLines) {
    Parser parser;
    ASSERT_EQ(parser.WriteLong("MultiImage", "FileSize", 4096), Parser::kDone);
    ASSERT_EQ(parser.WriteLong("MultiImage", "FilesPerDir", 100), Parser::kDone);
    ASSERT_EQ(parser.WriteBoolean("Data", "ImageCompression", false), Parser::kDone);
    ASSERT_EQ(parser.WriteString("Data", "PixelEncoding", "Mono16"), Parser::kDone);
    ASSERT_EQ(parser.WriteLong("MultiImage", "FileSize", -7), Parser::kDone);  // keeps its place
    const std::string path = PathOf("acquisitionmetadata.ini");

    ASSERT_EQ(parser.Save(path.c_str()), Parser::kDone);

    // The UTF-8 signature comes first, two empty lines stand between sections and none after the
    // last one. FileSize was written again after the Data section, yet stays first in its own
    // section with the new value.
    EXPECT_EQ(ReadWholeFile(path),
              "\xEF\xBB\xBF"
              "[MultiImage]\r\nFileSize = -7\r\nFilesPerDir = 100\r\n"
              "\r\n\r\n"
              "[Data]\r\nImageCompression = false\r\nPixelEncoding = Mono16\r\n");
}

TEST_F(IniParserFile, SaveReplacesAnOlderFileWhole) {
    const std::string path = PathOf("a.ini");
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the save. It is longer than the new content, so a save that did not truncate would
    // leave a visible tail.
    std::ofstream(path) << "a much longer earlier content that must not survive the save\n";
    Parser parser;
    ASSERT_EQ(parser.WriteLong("S", "K", 1), Parser::kDone);
    ASSERT_EQ(parser.Save(path.c_str()), Parser::kDone);
    EXPECT_EQ(ReadWholeFile(path), "\xEF\xBB\xBF[S]\r\nK = 1\r\n");
}

TEST_F(IniParserFile, SaveReportsAMissingNameAndAnUnwritableFile) {
    Parser parser;
    // The entry is needed: an empty document answers kDocumentEmpty even for a path that cannot be
    // opened.
    ASSERT_EQ(parser.WriteLong("S", "K", 1), Parser::kDone);
    EXPECT_EQ(parser.Save(nullptr), Parser::kNoFileName);
    EXPECT_EQ(parser.Save(PathOf("missing-dir/a.ini").c_str()), Parser::kRefused);
    EXPECT_EQ(parser.Save(mDirectory.Path().c_str()), Parser::kRefused);  // a directory
}

TEST(OrvelIniParser, MissingArgumentsAreReportedBeforeAnythingElse) {
    Parser parser;
    char buffer[8] = "keep";
    std::int32_t number = 5;
    bool flag = true;
    // Calls with two missing arguments fix the order of the checks: section before key, key before
    // value. Only when the arguments are complete does a read report the empty document.
    EXPECT_EQ(parser.WriteString(nullptr, "K", "v"), Parser::kNoSection);
    EXPECT_EQ(parser.WriteString("S", nullptr, nullptr), Parser::kNoKey);
    EXPECT_EQ(parser.WriteString("S", "K", nullptr), Parser::kNoValue);
    EXPECT_EQ(parser.WriteLong(nullptr, nullptr, 1), Parser::kNoSection);
    EXPECT_EQ(parser.WriteBoolean("S", nullptr, true), Parser::kNoKey);
    EXPECT_EQ(parser.ReadString(nullptr, "K", buffer, 7), Parser::kNoSection);
    EXPECT_EQ(parser.ReadString("S", nullptr, buffer, 7), Parser::kNoKey);
    EXPECT_EQ(parser.ReadString("S", "K", nullptr, 7), Parser::kRefused);  // before the empty test
    EXPECT_EQ(parser.ReadString("S", "K", buffer, 7), Parser::kDocumentEmpty);
    EXPECT_EQ(parser.ReadLong(nullptr, "K", number), Parser::kNoSection);
    EXPECT_EQ(parser.ReadLong("S", "K", number), Parser::kDocumentEmpty);
    EXPECT_EQ(parser.ReadBoolean("S", nullptr, flag), Parser::kNoKey);
    EXPECT_EQ(parser.ReadBoolean("S", "K", flag), Parser::kDocumentEmpty);
    // None of the refused calls wrote anything, into the document or the outputs.
    EXPECT_EQ(parser.Save("/nonexistent-dir/never.ini"), Parser::kDocumentEmpty);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(flag);
}

TEST(OrvelIniParser, KeyExistenceIsCaseSensitiveThoughTheDocumentIsNot) {
    Parser parser;
    ASSERT_EQ(parser.WriteString("Data", "Exposure", "1"), Parser::kDone);
    ASSERT_EQ(parser.WriteString("DATA", "EXPOSURE", "2"), Parser::kDone);  // same key, new value
    char buffer[8] = "keep";
    // The second write replaced the value but kept the first spelling, so only "Exposure" finds
    // the key, while the section matches in either case. Code that reads must therefore use the
    // spelling of the first write.
    EXPECT_EQ(parser.ReadString("Data", "exposure", buffer, 7), Parser::kKeyNotFound);
    EXPECT_EQ(parser.ReadString("Data", "EXPOSURE", buffer, 7), Parser::kKeyNotFound);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(parser.ReadString("data", "Exposure", buffer, 7), Parser::kDone);
    EXPECT_STREQ(buffer, "2");
    EXPECT_EQ(parser.ReadString("Other", "Exposure", buffer, 7), Parser::kKeyNotFound);
    std::int32_t number = 9;
    EXPECT_EQ(parser.ReadLong("Data", "exposure", number), Parser::kKeyNotFound);
    EXPECT_EQ(number, 9);
}

TEST(OrvelIniParser, ReadStringCopiesAtMostMaxLengthCharactersAndATerminator) {
    Parser parser;
    ASSERT_EQ(parser.WriteString("S", "K", "abcdef"), Parser::kDone);
    char buffer[8];
    // maxLength does not count the terminator, so the buffer needs maxLength + 1 bytes and 7 is
    // the most these 8 bytes allow. With 3, "abc" fills bytes 0 to 2, the terminator byte 3, and
    // bytes 4 to 7 must keep their '#'.
    const struct {
        std::size_t maxLength;
        const char* expected;
    } cases[] = {{3, "abc"}, {0, ""}, {6, "abcdef"}, {7, "abcdef"}};
    for (const auto& entry : cases) {
        std::fill(std::begin(buffer), std::end(buffer), '#');
        ASSERT_EQ(parser.ReadString("S", "K", buffer, entry.maxLength), Parser::kDone);
        EXPECT_STREQ(buffer, entry.expected);
        // Nothing beyond the terminator is touched.
        for (std::size_t i = entry.maxLength + 1; i < sizeof(buffer); ++i) {
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " for max " << entry.maxLength;
        }
    }
}

TEST(OrvelIniParser, LongsReadTheWayTheLibraryConvertsText) {
    // Leading spaces and a sign are accepted, but anything after the number, even one space, makes
    // the whole result 0. A text of 64 characters gives 0 whatever its digits, and numbers out of
    // range are clamped, so 99999999999 becomes 2147483647. A text that does not convert still
    // reports kDone, so callers cannot tell it from a stored 0.
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"12abc", 0},
        {"  -42", -42},
        {"+17", 17},
        {"42 ", 0},
        {"", 0},
        {"0x", 0},
        {"0xZZ", 0},
        {"0000000000000000000000000000000000000000000000000000000000000012", 0},  // 64 bytes
        {"000000000000000000000000000000000000000000000000000000000000012", 12},  // 63 bytes
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(LongReadBackOf(entry.text), entry.expected) << '"' << entry.text << '"';
    }
}

TEST(OrvelIniParser, LongsWrittenAsDecimalReadBack) {
    Parser parser;
    // The smallest value is written as a subtraction because 2147483648 does not fit an int: the
    // literal would get a wider type, and a braced list of mixed types does not compile here.
    for (const std::int32_t value : {0, -5, 2147483647, -2147483647 - 1}) {
        ASSERT_EQ(parser.WriteLong("S", "K", value), Parser::kDone);
        char text[16];
        ASSERT_EQ(parser.ReadString("S", "K", text, 15), Parser::kDone);
        EXPECT_EQ(std::string(text), std::to_string(value));
        std::int32_t read = 1;
        ASSERT_EQ(parser.ReadLong("S", "K", read), Parser::kDone);
        EXPECT_EQ(read, value);
    }
}

TEST(OrvelIniParser, BooleansAreDecidedByTheirFirstCharacters) {
    // The first character decides, in either case, except that "o" needs a second one: "on" is
    // true, "oF" and a lone "o" are false. Leading spaces are not skipped, so " true" is false, as
    // is every unknown or empty text here.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"true", true}, {"1", true},      {"yes", true},    {"Y", true},  {"T", true},
        {"on", true},   {"ON", true},     {"false", false}, {"0", false}, {"no", false},
        {"N", false},   {"Off", false},   {"oF", false},    {"o", false}, {"maybe", false},
        {"", false},    {" true", false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(BooleanReadBackOf(entry.text), entry.expected) << '"' << entry.text << '"';
    }
    Parser parser;
    ASSERT_EQ(parser.WriteBoolean("S", "K", true), Parser::kDone);
    bool value = false;
    ASSERT_EQ(parser.ReadBoolean("S", "K", value), Parser::kDone);
    EXPECT_TRUE(value);
    char text[8];
    ASSERT_EQ(parser.ReadString("S", "K", text, 7), Parser::kDone);
    EXPECT_STREQ(text, "true");
}

TEST(OrvelIniParser, TextsWithLineBreaksAreRefusedSoTheSavedFileKeepsOneLinePerKey) {
    Parser parser;
    EXPECT_EQ(parser.WriteString("S", "K", "a\nb"), Parser::kRefused);
    EXPECT_EQ(parser.WriteString("S", "K\r", "v"), Parser::kRefused);
    // Written out as it is, this name would close its header and open a second section on the next
    // line.
    EXPECT_EQ(parser.WriteLong("S]\n[T", "K", 1), Parser::kRefused);
    EXPECT_EQ(parser.WriteBoolean("S", "\nK", true), Parser::kRefused);
    // The refused writes must not leave even an empty section behind. The path does not matter,
    // since emptiness is reported before the file is opened.
    EXPECT_EQ(parser.Save("/nonexistent-dir/never.ini"), Parser::kDocumentEmpty);
}

// Names that would change the saved file's structure are refused; everything else written beside
// them reads back from the saved file, through the profile reader the SDK reads such files with,
// under the name it was written with.
TEST_F(IniParserFile, NamesTheSavedFileCannotGiveBackAreRefusedAndTheRestReadBack) {
    struct Name {
        const char* section;
        const char* key;
        bool refused;
    };
    // At the start of a key, a bracket looks like a section header and ; or # like a comment; =
    // would end the key early, and ] the section name. The same characters are accepted where they
    // cannot be misread, such as "a;b" or "x[".
    const Name names[] = {
        {"Other", "[x", true},   {"Other", ";x", true},  {"Other", "#x", true},
        {"Other", "a=b", true},  {"O]x", "k", true},     {"Other", "x[", false},
        {"O[x", "k", false},     {"Other", "a;b", false}, {"Other", "a#b", false},
    };
    Parser parser;
    for (const Name& name : names) {
        EXPECT_EQ(parser.WriteString(name.section, name.key, "1"),
                  name.refused ? Parser::kRefused : Parser::kDone)
            << name.section << " " << name.key;
    }
    // Values are not restricted like names: the key ends at the first =, so later ones belong to
    // the value.
    ASSERT_EQ(parser.WriteString("Other", "Quo", "v=;#[x]"), Parser::kDone);
    const std::string path = PathOf("names.ini");
    ASSERT_EQ(parser.Save(path.c_str()), Parser::kDone);
    char value[16];
    for (const Name& name : names) {
        // Refused names are looked up too and must give the default, which shows that they left
        // nothing in the file. Here the size includes the terminator, unlike maxLength of the
        // parser's own ReadString.
        OrvelPlatform::ProfileReader::ReadString(name.section, name.key, "absent", value,
                                                 sizeof value, path.c_str());
        EXPECT_STREQ(value, name.refused ? "absent" : "1") << name.section << " " << name.key;
    }
    OrvelPlatform::ProfileReader::ReadString("Other", "Quo", "absent", value, sizeof value,
                                             path.c_str());
    EXPECT_STREQ(value, "v=;#[x]");
}
