/*
 * Checks the reading of strings and integers from ini files by section and key, with a default for
 * whatever is missing. The fixture writes a sample file before each test; tests then read it,
 * rewrite, replace or remove it, or point mPath elsewhere. The first tests cover lookup, cutting
 * and number rules, the later ones that a read reflects the file as it is at that moment.
 */
#include "util/ProfileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDirectory.h"

namespace ProfileReader = OrvelPlatform::ProfileReader;

namespace {

constexpr const char* kDetectorIni =
    "; detector settings\r\n"
    "[System]\r\n"
    "Debug = 2\r\n"
    ";TryDir=1\r\n"
    "Quoted = \"  padded  \"\r\n"
    "Single='x'\r\n"
    "Unmatched = \"abc\r\n"
    "Empty =\r\n"
    "Spaces =    value with spaces   \r\n"
    "Number = 12abc\r\n"
    "Signed = -7\r\n"
    "Plus = +3\r\n"
    "Word = abc\r\n"
    "AllBits = 4294967295\r\n"
    "Dup = first\r\n"
    "Dup = second\r\n"
    "\r\n"
    "[Head]\r\n"
    "Name = DU897\r\n";

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override { Write(kDetectorIni); }

    void Write(const std::string& contents) const {
        // Sets mPath and opens the file in one step, so a call also leads back to detector.ini
        // after a test has changed the path. The temporary stream closes at the end of the
        // statement, so the next read finds the full contents; binary mode keeps the line ends as
        // given.
        std::ofstream(mPath = (mDirectory / "detector.ini").string(), std::ios::binary) << contents;
    }

    std::string ReadString(const char* section, const char* key, const char* defaultValue) const {
        char buffer[64];
        const std::size_t length = ProfileReader::ReadString(section, key, defaultValue, buffer,
                                                             sizeof(buffer), mPath.c_str());
        // The returned length leaves out the terminator.
        EXPECT_EQ(length, std::char_traits<char>::length(buffer));
        return buffer;
    }

    const OrvelTest::TempDirectory mDirectory{"orvel_profile_"};
    mutable std::string mPath;
};

}  // namespace

TEST_F(ProfileFile, StringsFollowThePrivateProfileRules) {
    // Sections and keys match in any case, and the first of two equal keys wins. One matching pair
    // of quotes, single or double, is removed and protects the spaces inside; without quotes the
    // value is trimmed, and an unmatched quote stays. A key with an empty value counts as found,
    // so it gives "" and not the default.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"System", "Debug", "2"},
        {"SYSTEM", "debug", "2"},
        {"system", "Quoted", "  padded  "},
        {"System", "Single", "x"},
        {"System", "Unmatched", "\"abc"},
        {"System", "Empty", ""},
        {"System", "Spaces", "value with spaces"},
        {"System", "Dup", "first"},
        {"Head", "Name", "DU897"},
        {"System", "TryDir", "default"},  // commented out
        {"System", "Name", "default"},    // in another section
        {"Missing", "Debug", "default"},
        {nullptr, "Debug", "default"},
        {"System", nullptr, "default"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ReadString(entry.section, entry.key, "default"), entry.expected)
            << (entry.section ? entry.section : "null") << "/" << (entry.key ? entry.key : "null");
    }
    EXPECT_EQ(ReadString("System", "Missing", nullptr), "");
}

TEST_F(ProfileFile, MissingFileGivesTheDefaults) {
    mPath = (mDirectory / "absent.ini").string();
    EXPECT_EQ(ReadString("System", "Debug", "fallback"), "fallback");
    EXPECT_EQ(ProfileReader::ReadInt("System", "Debug", 17, mPath.c_str()), 17);
    EXPECT_EQ(ProfileReader::ReadInt("System", "Debug", 0, nullptr), 0);
}

TEST_F(ProfileFile, StringsAreCutToTheBufferAndAlwaysTerminated) {
    Write("[S]\nK=abcdef\n");
    // The size includes the terminator, so 4 leaves room for "abc". A default is cut in the same
    // way: "default" becomes "def".
    const struct {
        const char* key;
        std::size_t size;
        const char* expected;
    } cases[] = {
        {"K", 4, "abc"},
        {"K", 7, "abcdef"},
        {"K", 1, ""},
        {"Absent", 4, "def"},
    };
    for (const auto& entry : cases) {
        char buffer[10];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const std::size_t length =
            ProfileReader::ReadString("S", entry.key, "default", buffer, entry.size, mPath.c_str());
        EXPECT_STREQ(buffer, entry.expected);
        EXPECT_EQ(length, std::char_traits<char>::length(entry.expected));
        for (std::size_t i = entry.size; i < sizeof(buffer); ++i) {
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " of size " << entry.size;
        }
    }
    // With size 0 there is no room even for the terminator, so nothing may be written.
    char untouched = '#';
    EXPECT_EQ(ProfileReader::ReadString("S", "K", "d", &untouched, 0, mPath.c_str()), 0u);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(ProfileReader::ReadString("S", "K", "d", nullptr, 10, mPath.c_str()), 0u);
}

TEST_F(ProfileFile, NumbersAreTheLeadingDigitsWithAnOptionalSign) {
    // Reading stops at the first character that is no digit, so "12abc" gives 12, where the ini
    // parser's ReadLong gives 0. 4294967295 has all 32 bits set and comes back as -1. A value
    // without leading digits gives 0, but an empty value gives the default, just like an absent
    // key.
    const struct {
        const char* key;
        std::int32_t expected;
    } cases[] = {
        {"Debug", 2},    {"Number", 12}, {"Signed", -7}, {"Plus", 3},    {"Word", 0},
        {"AllBits", -1}, {"Quoted", 0},  {"Empty", 99},  {"Absent", 99}, {"Single", 0},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ProfileReader::ReadInt("system", entry.key, 99, mPath.c_str()), entry.expected)
            << entry.key;
    }
    // Read all at once, each the same; a value without a key, or without a section or a file
    // for any of them, gets the default.
    std::vector<const char*> keys;
    std::vector<std::int32_t> expected;
    for (const auto& entry : cases) {
        keys.push_back(entry.key);
        expected.push_back(entry.expected);
    }
    // One place more than there are keys; it must receive the default 99. Starting from 0 shows
    // that the default is really stored there.
    std::vector<std::int32_t> values(keys.size() + 1, 0);
    ProfileReader::ReadInts("system", keys, 99, mPath.c_str(), values);
    expected.push_back(99);
    EXPECT_EQ(values, expected);
    const std::vector<std::int32_t> defaults(values.size(), 99);
    // The array still holds the results of the read before, so each of them must be overwritten
    // with the default.
    ProfileReader::ReadInts(nullptr, keys, 99, mPath.c_str(), values);
    EXPECT_EQ(values, defaults);
    ProfileReader::ReadInts("system", keys, 99, (mPath + ".absent").c_str(), values);
    EXPECT_EQ(values, defaults);
    // The quotes are removed before the digits are read.
    Write("[S]\nQ=\"15\"\n");
    EXPECT_EQ(ProfileReader::ReadInt("S", "Q", 99, mPath.c_str()), 15);
}

TEST_F(ProfileFile, EachReadSeesTheFileAsItIsNow) {
    EXPECT_EQ(ProfileReader::ReadInt("System", "Debug", 0, mPath.c_str()), 2);
    Write("[System]\nDebug=20\n");
    EXPECT_EQ(ProfileReader::ReadInt("System", "Debug", 0, mPath.c_str()), 20);
    std::filesystem::remove(mPath);
    // A parsed copy kept from the reads above must not answer once the file is gone.
    EXPECT_EQ(ProfileReader::ReadInt("System", "Debug", 0, mPath.c_str()), 0);
}

TEST_F(ProfileFile, FileWithUtf8SignatureReadsLikeAnyOther) {
    // If the signature were taken as part of the first line, the section header would not be
    // recognised and the default 0 would come back.
    Write("\xEF\xBB\xBF[System]\r\nplogSeverity=5\r\n");
    EXPECT_EQ(ProfileReader::ReadInt("System", "plogSeverity", 0, mPath.c_str()), 5);
}

TEST_F(ProfileFile, PathThatIsNoPlainFileGivesTheDefault) {
    EXPECT_EQ(ProfileReader::ReadInt("System", "Debug", 7, mDirectory.Path().c_str()), 7);
}

// Parsed files are kept between calls: a rewrite that leaves the size (and, on coarse time
// stamps, the modification time) as it was, a replacement by rename and a rewrite stamped with
// an old time must each be seen by the very next read.
TEST_F(ProfileFile, RewritesThatKeepSizeOrTimeAreSeenAtOnce) {
    // The default -1 is never written to the file, so a failed read cannot pass for a stale or a
    // fresh value.
    const auto read = [this] { return ProfileReader::ReadInt("S", "K", -1, mPath.c_str()); };
    Write("[S]\nK=1\n");
    EXPECT_EQ(read(), 1);
    // Reads the unchanged file again, so that a copy is in use before the rewrite.
    EXPECT_EQ(read(), 1);

    Write("[S]\nK=2\n");  // same size, written within the same clock tick
    EXPECT_EQ(read(), 2);

    const std::string replacement = (mDirectory / "next.ini").string();
    std::ofstream(replacement, std::ios::binary) << "[S]\nK=3\n";
    // The rename puts a different file of the same size under the same path.
    std::filesystem::rename(replacement, mPath);
    EXPECT_EQ(read(), 3);

    const auto stamp = std::filesystem::last_write_time(mPath);
    Write("[S]\nK=4\n");
    // A year back is older than the state read last, so a test for a newer time stamp alone would
    // miss this rewrite.
    std::filesystem::last_write_time(mPath, stamp - std::chrono::hours(24 * 365));
    EXPECT_EQ(read(), 4);
    EXPECT_EQ(read(), 4);
}
