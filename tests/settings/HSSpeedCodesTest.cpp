/*
 * Runs DecodeHSSpeedCode on pattern file names and checks the count, speeds and bit depth it
 * returns, along with the allowed lists and inversion delays it leaves in TAcqData. Some names
 * lead to fixed tables, others to sections read from an archived pattern, a file on disk or a
 * camera. Each fixture test starts with a fresh TAcqData and its own directory, whose INI file is
 * set before any pattern is decoded. Decode passes a guarded buffer, so a write outside the room
 * fails the test. Allowed lists build up over calls, so limits and sentinels must be set before
 * the decode they concern.
 */
#include "settings/HSSpeedCodes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "settings/AcqData.h"
#include "util/ConfigFileCameraSource.h"

namespace {

constexpr float kUnwritten = -99.0f;

struct Decoded {
    // Starts at -1 so that a count the decoder never wrote can be told from an empty list, which
    // is 0.
    std::int32_t count = -1;
    std::int32_t bitDepth = -1;
    std::vector<float> speeds;  // the first `count` entries
};

// A speed list with sentinels on either side of the room the decoder is given.
class GuardedSpeeds {
public:
    // The room must not exceed kMaxHSSpeedCodeSpeeds, or it would eat into the rear guard. A
    // smaller room leaves its unused slots to that guard.
    explicit GuardedSpeeds(std::size_t room = kMaxHSSpeedCodeSpeeds) : mRoom(room) {
        mStorage.fill(kUnwritten);
    }
    std::span<float> Room() { return std::span<float>(mStorage).subspan(kGuard, mRoom); }
    // Exact float comparison works here because the sentinel is only stored and read back, never
    // computed. With a room of 2 the rear check starts at index 6 and runs to the end of the
    // array, so it also catches writes that a full-sized room would have allowed.
    bool GuardsIntact() const {
        const auto untouched = [](float value) { return value == kUnwritten; };
        return std::all_of(mStorage.begin(), mStorage.begin() + kGuard, untouched) &&
               std::all_of(mStorage.begin() + kGuard + mRoom, mStorage.end(), untouched);
    }

private:
    static constexpr std::size_t kGuard = 4;
    std::array<float, kMaxHSSpeedCodeSpeeds + 2 * kGuard> mStorage{};
    std::size_t mRoom;
};

Decoded Decode(TAcqData& acqData, const std::string& fileName) {
    GuardedSpeeds speeds;
    Decoded decoded;
    DecodeHSSpeedCode(acqData, fileName.c_str(), decoded.count, speeds.Room(), decoded.bitDepth);
    EXPECT_TRUE(speeds.GuardsIntact()) << fileName;
    // The bounds keep the copy below inside the buffer even when the decoder reports a bad count:
    // -1 would otherwise turn into a huge size_t. decoded.count keeps the raw value, so the tests
    // still see it.
    const auto count = static_cast<std::size_t>(std::clamp(decoded.count, 0, 16));
    decoded.speeds.assign(speeds.Room().begin(), speeds.Room().begin() + count);
    return decoded;
}

// Gives the entries before the first 0, which marks the end of the used slots. A full list has no
// 0; find then returns the end, the erase removes nothing and all eight entries remain.
std::vector<float> Allowed(const float (&list)[8]) {
    std::vector<float> used(std::begin(list), std::end(list));
    used.erase(std::find(used.begin(), used.end(), 0.0f), used.end());
    return used;
}

class HSSpeedCodes : public ::testing::Test {
protected:
    void SetUp() override {
        mAcqData = std::make_unique<TAcqData>();
        const auto* const test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep test processes running at the same time out of each
        // other's directories, which TearDown deletes whole.
        mDirectory = std::filesystem::temp_directory_path() /
                     ("orvel_speeds_" + std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::create_directories(mDirectory);
        const std::string iniPath = (mDirectory / "detector.ini").string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // SetIniFileName is given the path.
        std::ofstream(iniPath) << "[System]\nTryDir=1\n";
        ASSERT_TRUE(mAcqData->SetIniFileName(iniPath));
    }
    void TearDown() override { std::filesystem::remove_all(mDirectory); }

    // A pattern file on disk (the INI file allows the disk); returns its path.
    std::string WritePattern(const std::string& name, const std::string& contents) const {
        const std::string path = (mDirectory / name).string();
        // Binary mode keeps carriage returns and line feeds exactly as the test wrote them; the
        // stream closes before the path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    std::unique_ptr<TAcqData> mAcqData;
    std::filesystem::path mDirectory;
};

// Stands in for a camera that keeps pattern files in its own memory.
class CameraPatternStore : public IConfigFileCameraSource {
public:
    CameraPatternStore(std::string name, std::string contents)
        : mName(std::move(name)), mContents(std::move(contents)) {
        // Registers the address of this object, so it must stay in place and outlive the decodes
        // meant to use it. The destructor clears the registration, so that no later test reaches a
        // dead object.
        SetConfigFileCameraSource(this);
    }
    ~CameraPatternStore() override { SetConfigFileCameraSource(nullptr); }
    std::int32_t GetConfigFileSource() const override { return kCameraOnly; }
    std::unique_ptr<std::istream> OpenConfigFileFromCamera(const char* filePath) override {
        // Only the last path component is compared, so a directory put in front of the name makes
        // no difference.
        if (std::filesystem::path(filePath).filename() != mName) {
            return nullptr;
        }
        // A new stream for each opening starts at the first character, whatever an earlier reader
        // consumed.
        return std::make_unique<std::istringstream>(mContents);
    }

private:
    std::string mName;
    std::string mContents;
};

}  // namespace

TEST_F(HSSpeedCodes, FixedTablesByVersionAndLetter) {
    struct Case {
        const char* name;
        std::int32_t bitDepth;
        std::vector<float> speeds;
    };
    // 2E and 2e share a table, so the letter's case does not matter. The 9Z in a folder name is
    // passed over in favour of the 2K in the file name, even with more text after it. Versions 7,
    // 0 and X give an empty list at 14 bits.
    const Case cases[] = {
        {"emccd_2E.pat", 14, {10.0f, 5.0f, 3.0f, 1.0f}},
        {"emccd_2e.pat", 14, {10.0f, 5.0f, 3.0f, 1.0f}},
        {"emccd_2A.pat", 14, {5.0f}},
        {"emccd.pat", 14, {5.0f}},  // no code: 2A
        {"emccd_2F.pat", 14, {25.0f, 18.75f, 12.5f, 6.25f}},
        {"emccd_2M.pat", 16, {1.0f}},
        {"emccd_1B.pat", 16, {5.0f}},
        {"emccd_3B.pat", 16, {5.0f, 3.0f, 1.0f, 0.5f}},
        {"emccd_3g.pat", 16, {0.05f}},
        {"emccd_4A.pat", 18, {0.2f, 0.1f, 0.05f, 0.025f}},
        {"emccd_4c.pat", 16, {0.1f, 0.05f, 0.033f}},
        {"emccd_4L.pat", 14, {20.0f, 10.0f}},
        {"emccd_4X.pat", 16, {5.0f, 2.5f, 1.0f, 0.05f}},
        {"C:\\Heads\\folder_9Z\\emccd_2K_rev.b.pat", 14, {54.0f, 35.0f, 27.0f, 13.0f}},
        {"__emccd__2J", 14, {35.0f, 27.0f, 13.0f, 5.0f}},
        {"emccd_7A.pat", 14, {}},
        {"emccd_0A.pat", 14, {}},
        {"emccd_XA.pat", 14, {}},
    };
    for (const Case& c : cases) {
        const Decoded decoded = Decode(*mAcqData, c.name);
        EXPECT_EQ(decoded.count, static_cast<std::int32_t>(c.speeds.size())) << c.name;
        EXPECT_EQ(decoded.bitDepth, c.bitDepth) << c.name;
        EXPECT_EQ(decoded.speeds, c.speeds) << c.name;
    }
}

TEST_F(HSSpeedCodes, FixedTableWritesOnlyTheRoomGiven) {
    GuardedSpeeds speeds(2);
    std::int32_t count = 0;
    std::int32_t bitDepth = 0;
    DecodeHSSpeedCode(*mAcqData, "emccd_2E.pat", count, speeds.Room(), bitDepth);
    // The 2E table holds four speeds, but the count tells how many were written, not how many
    // exist.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(speeds.Room()[0], 10.0f);
    EXPECT_EQ(speeds.Room()[1], 5.0f);
    EXPECT_TRUE(speeds.GuardsIntact());
}

TEST_F(HSSpeedCodes, BothAmplifierSectionOfTheArchivedPatternFileIsSortedWithinLimits) {
    const Decoded decoded = Decode(*mAcqData, "PATC97_2N.txt");
    EXPECT_EQ(decoded.speeds, (std::vector<float>{0.5f, 1.0f, 3.0f, 5.0f, 10.0f}));
    EXPECT_EQ(decoded.count, 5);
    EXPECT_EQ(decoded.bitDepth, 16);
    // 17 MHz (EM) and 5 MHz ("-HR") lie above the limits of 11 and 3.4 MHz; both outputs read
    // at 1, 3 and 0.5 MHz, which the list holds once each.
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds),
              (std::vector<float>{10.0f, 5.0f, 1.0f, 3.0f, 0.5f}));
    EXPECT_EQ(Allowed(mAcqData->mAllowedConvSpeeds), (std::vector<float>{1.0f, 3.0f, 0.5f}));
    // Each output has its own delay table, here with as many entries as its allowed list. Find
    // takes the speed and gives its delay, not a position: 0.5 MHz gives 5 in a table of three.
    EXPECT_EQ(mAcqData->mInversionDelay.GetCount(), 5);
    EXPECT_EQ(mAcqData->mInversionDelay.Find(10.0f), 4);
    EXPECT_EQ(mAcqData->mInversionDelay.Find(1.0f), 2);
    EXPECT_EQ(mAcqData->mHRInversionDelay.GetCount(), 3);
    EXPECT_EQ(mAcqData->mHRInversionDelay.Find(0.5f), 5);
}

TEST_F(HSSpeedCodes, RaisedLimitsLetTheFasterSectionSpeedsIn) {
    // The limits are inclusive: 17 and 5 MHz now equal them and get in. The decoded list grows by
    // 17 alone, since the EM output had already brought in 5.
    mAcqData->mMaxLSSpeed = 17.0f;
    mAcqData->mMaxHRSpeed = 5.0f;
    const Decoded decoded = Decode(*mAcqData, "PATC97_2N.txt");
    EXPECT_EQ(decoded.speeds, (std::vector<float>{0.5f, 1.0f, 3.0f, 5.0f, 10.0f, 17.0f}));
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds),
              (std::vector<float>{10.0f, 5.0f, 1.0f, 17.0f, 3.0f, 0.5f}));
    EXPECT_EQ(Allowed(mAcqData->mAllowedConvSpeeds), (std::vector<float>{1.0f, 3.0f, 0.5f, 5.0f}));
}

TEST_F(HSSpeedCodes, EMOnlySectionKeepsFileOrderAndIgnoresTheSecondAmplifier) {
    mAcqData->mAllowedConvSpeeds[0] = 2.0f;  // left alone by a read of the EM amplifier only
    const Decoded decoded = Decode(*mAcqData, "patC97_2G.TXT");
    EXPECT_EQ(decoded.speeds, (std::vector<float>{10.0f, 1.0f}));
    EXPECT_EQ(decoded.bitDepth, 14);
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds), (std::vector<float>{10.0f, 1.0f}));
    EXPECT_EQ(Allowed(mAcqData->mAllowedConvSpeeds), (std::vector<float>{2.0f}));
    EXPECT_EQ(mAcqData->mInversionDelay.GetCount(), 2);
    EXPECT_EQ(mAcqData->mHRInversionDelay.GetCount(), 0);
}

TEST_F(HSSpeedCodes, AllowedListsGatherTheSpeedsOfEveryChannelRead) {
    const std::string first = WritePattern("first_2N.pat", "<HS-EXP2N10>\n<HS-EXP2N1-HR>\n");
    const std::string second =
        WritePattern("second_2N.pat", "<HS-EXP2N5>\n<HS-EXP2N10>\n<HS-EXP2N0.5-HR>\n");
    // Reading the first file again checks that known speeds are neither added twice nor moved: 10
    // and 1 come from the first file, 5 and 0.5 from the second.
    for (const std::string& file : {first, second, first}) {
        ASSERT_GT(Decode(*mAcqData, file).count, 0) << file;
    }
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds), (std::vector<float>{10.0f, 5.0f}));
    EXPECT_EQ(Allowed(mAcqData->mAllowedConvSpeeds), (std::vector<float>{1.0f, 0.5f}));
    // Whichever channel was read last, a speed of either stays allowed.
    EXPECT_NE(std::ranges::find(mAcqData->mAllowedEMSpeeds, 5.0f),
              std::end(mAcqData->mAllowedEMSpeeds));
}

TEST_F(HSSpeedCodes, RepeatedDecodesLeaveTheAllowedListsAsTheyAre) {
    // Five of the eight EM slots are used after one round, so appending without a check for
    // duplicates would already show in the second round.
    for (int round = 0; round < 5; ++round) {
        const Decoded decoded = Decode(*mAcqData, "PATC97_2N.txt");
        ASSERT_EQ(decoded.count, 5) << round;
    }
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds),
              (std::vector<float>{10.0f, 5.0f, 1.0f, 3.0f, 0.5f}));
    EXPECT_EQ(Allowed(mAcqData->mAllowedConvSpeeds), (std::vector<float>{1.0f, 3.0f, 0.5f}));
    EXPECT_EQ(mAcqData->mInversionDelay.GetCount(), 5);
    EXPECT_EQ(mAcqData->mHRInversionDelay.GetCount(), 3);
}

// A speed both outputs read at has an entry of each in the section (each output's readout names
// its own exposure pattern after it); the channel's list holds it once, sorted or in file order.
TEST_F(HSSpeedCodes, ASpeedBothOutputsNameIsListedOnce) {
    // Each section names two speeds twice. 2N returns them ascending; 4P keeps the order of first
    // appearance, 3 then 1, and drops the two repeats.
    const struct {
        const char* name;
        const char* section;
        std::vector<float> speeds;
    } cases[] = {
        {"shared_2N.pat",
         "<HS-EXP2N3>\n<HS-EXP2N1>\n<HS-EXP2N3-HR>\n<HS-EXP2N1-HR>\n",
         {1.0f, 3.0f}},
        {"shared_4P.pat",
         "<HS-EXP4P3>\n<HS-EXP4P1-HR>\n<HS-EXP4P3-HR>\n<HS-EXP4P1>\n",
         {3.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        const Decoded decoded = Decode(*mAcqData, WritePattern(c.name, c.section));
        EXPECT_EQ(decoded.speeds, c.speeds) << c.name;
        EXPECT_EQ(decoded.count, static_cast<int32_t>(c.speeds.size())) << c.name;
    }
}

TEST_F(HSSpeedCodes, SectionOverflowingTheListsDropsTheSurplus) {
    std::string contents;
    for (int speed = 1; speed <= 12; ++speed) {  // twelve EM speeds, all within the limit
        contents += "<HS-EXP2G" + std::to_string(speed * 0.5) + ">\n<\\HS-EXP2G>\n";
    }
    for (int speed = 1; speed <= 10; ++speed) {  // ten further noid keys
        contents += "<NOID" + std::to_string(speed) + ">\n" + std::to_string(speed * 10) + "\n";
    }
    // A nonzero value in each slot shows up clearing as well as writing: a section of the EM
    // amplifier alone must do neither to this list.
    std::fill(std::begin(mAcqData->mAllowedConvSpeeds), std::end(mAcqData->mAllowedConvSpeeds),
              kUnwritten);
    const Decoded decoded = Decode(*mAcqData, WritePattern("many_2G.pat", contents));
    // The decoded list has room for 16 and keeps all twelve speeds, although the allowed list
    // stops at eight. The first eight win, so its last slot holds 8 * 0.5 = 4.
    EXPECT_EQ(decoded.count, 12);
    EXPECT_EQ(decoded.speeds.back(), 6.0f);
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds).size(), 8u);
    EXPECT_EQ(mAcqData->mAllowedEMSpeeds[7], 4.0f);
    for (const float untouched : mAcqData->mAllowedConvSpeeds) {
        EXPECT_EQ(untouched, kUnwritten);
    }
    EXPECT_EQ(mAcqData->mInversionDelay.GetCount(), 8);

    std::string crowded;  // 20 speeds of both amplifiers for a list of 16
    for (int speed = 1; speed <= 10; ++speed) {
        crowded += "<HS-EXP2N" + std::to_string(speed) + ">\n";
        // Quarter steps reach 1 and 2 at the fourth and eighth turn, speeds the EM output names
        // too. That leaves 18 distinct speeds, still two more than the list holds.
        crowded += "<HS-EXP2N" + std::to_string(speed * 0.25) + "-HR>\n";
    }
    mAcqData->mMaxLSSpeed = 20.0f;
    const Decoded both = Decode(*mAcqData, WritePattern("crowded_2N.pat", crowded));
    EXPECT_EQ(both.count, kMaxHSSpeedCodeSpeeds);
    EXPECT_TRUE(std::is_sorted(both.speeds.begin(), both.speeds.end()));
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds).size(), 8u);
    EXPECT_EQ(Allowed(mAcqData->mAllowedConvSpeeds).size(), 8u);
}

TEST_F(HSSpeedCodes, MalformedSectionLinesAreSkippedSafely) {
    const std::string longText(400, 'x');
    const std::string lines[] = {
        "Digitization",                     // no value: the bit depth stays
        "Digitization = sixteen",           // no number: the bit depth stays
        "<>",                               // angle brackets only
        "<HS-EXP2G>",                       // no speed
        "<HS-EXP2G0>",                      // not a speed
        "<HS-EXP2G-3>",                     // not a speed
        "<HS-EXP2Gnan>",                    // not a speed
        "<HS-EXP2G2.5><" + longText + ">",  // cut to its first 255 characters, tag kept
        longText + "<HS-EXP2G7>",           // the tag lies beyond the part kept
        "<HS-EXP2G1>\r",                    // carriage return before the line feed
        "<NOIDfast>\n5",                    // no key
        "<NOID2.5>\nnone",                  // no delay
    };
    std::string contents;
    for (const std::string& line : lines) {
        contents += line + "\n";
    }
    contents += "<NOID1>";  // no line after the tag
    const Decoded decoded = Decode(*mAcqData, WritePattern("odd_2G.pat", contents));
    // Two speeds survive: 2.5, whose tag stands at the front of the cut line, and 1, despite its
    // carriage return. The tag with 7 starts at character 401, past the 255 kept.
    EXPECT_EQ(decoded.speeds, (std::vector<float>{2.5f, 1.0f}));
    EXPECT_EQ(decoded.bitDepth, 14);
    EXPECT_EQ(mAcqData->mInversionDelay.GetCount(), 0);
}

TEST_F(HSSpeedCodes, DigitizationLineSetsTheBitDepthOfASectionRead) {
    const Decoded decoded = Decode(
        *mAcqData, WritePattern("depth_3Z.pat", "Digitization = 18 = bits\n<HS-EXP3Z0.1>\n"));
    // The number after the first equals sign counts, and the text behind it is ignored.
    EXPECT_EQ(decoded.bitDepth, 18);
    EXPECT_EQ(decoded.speeds, (std::vector<float>{0.1f}));
}

TEST_F(HSSpeedCodes, MissingPatternFileGivesNoSpeeds) {
    mAcqData->mAllowedEMSpeeds[0] = 9.0f;  // another channel's speed stays allowed
    const Decoded decoded = Decode(*mAcqData, "absent_2N.pat");
    EXPECT_EQ(decoded.count, 0);
    EXPECT_EQ(decoded.bitDepth, 14);
    EXPECT_EQ(Allowed(mAcqData->mAllowedEMSpeeds), (std::vector<float>{9.0f}));
}

TEST_F(HSSpeedCodes, SectionMayComeFromTheCamerasMemory) {
    // Must be declared before the decode, since its constructor does the registering; it
    // unregisters when the test body ends, before TearDown.
    const CameraPatternStore camera("stored_4P.pat", "<HS-EXP4P3>\n<HS-EXP4P1-HR>\n<HS-EXP4P2>\n");
    const Decoded decoded = Decode(*mAcqData, "stored_4P.pat");
    EXPECT_EQ(decoded.speeds, (std::vector<float>{3.0f, 1.0f, 2.0f}));  // 4P: not sorted
    EXPECT_EQ(decoded.bitDepth, 14);
}

TEST(SortSpeeds, SortsTheCountedSpeedsAscendingWithinTheList) {
    std::array<float, 5> speeds{10.0f, 0.5f, 3.0f, 1.0f, 0.1f};
    SortSpeeds(4, speeds);
    // Only the first four are sorted, so 0.1 stays last although it is the smallest.
    EXPECT_EQ(speeds, (std::array<float, 5>{0.5f, 1.0f, 3.0f, 10.0f, 0.1f}));
    SortSpeeds(9, std::span<float>(speeds).first(3));  // a count beyond the list is bounded
    SortSpeeds(-1, speeds);
    // Had the count of 9 reached past the span of three, or -1 been taken as the whole list, 0.1
    // would have moved to the front.
    EXPECT_EQ(speeds, (std::array<float, 5>{0.5f, 1.0f, 3.0f, 10.0f, 0.1f}));
}
