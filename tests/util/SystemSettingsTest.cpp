/*
 * Writes small ini files into a temporary directory and checks which values a settings object
 * takes from them. Every test gets a new fixture and so its own directory. A test writes the file
 * first and constructs the settings afterwards, because an object keeps the values it found when
 * it was constructed.
 */
#include "util/SystemSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/TempDirectory.h"

namespace {

class SystemSettingsFile : public ::testing::Test {
protected:
    // Opening the stream truncates the file, so a second call replaces the contents instead of
    // adding to them. The temporary stream closes at the end of the statement, so the text is
    // written out before a settings object reads it.
    void Write(const std::string& contents) const {
        std::ofstream(mIniPath, std::ios::binary) << contents;
    }

    // Must stay above mIniPath: members are initialised in declaration order, and the path is
    // built from this directory.
    const OrvelTest::TempDirectory mDirectory{"orvel_system_"};
    const std::string mIniPath = (mDirectory / "detector.ini").string();
};

void ExpectAllOff(const TSystemSettings& settings) {
    EXPECT_FALSE(settings.IsDebug());
    EXPECT_FALSE(settings.GetDebug());
    EXPECT_FALSE(settings.GetInitialCoolerMode());
    EXPECT_FALSE(settings.GetSkipPatternLoad());
    EXPECT_FALSE(settings.GetFixedTemperatureTolerance());
    EXPECT_FALSE(settings.GetDemoMode());
    EXPECT_FALSE(settings.GetMSTimings());
    EXPECT_FALSE(settings.GetTryDir());
    EXPECT_EQ(settings.GetMaxUSBBulkReadSize(), 0u);
    EXPECT_EQ(settings.GetPlogSeverity(), 0u);
}

}  // namespace

TEST_F(SystemSettingsFile, MissingFileSectionOrPathLeavesEverySwitchOff) {
    ExpectAllOff(TSystemSettings(mIniPath.c_str()));
    ExpectAllOff(TSystemSettings(nullptr));

    // The keys would switch things on under [System], but they stand under another section, so
    // none may be picked up.
    Write("[Head]\nDebug=1\nTryDir=1\nplogSeverity=5\n");
    ExpectAllOff(TSystemSettings(mIniPath.c_str()));
}

TEST_F(SystemSettingsFile, ReadsEachSwitchWithoutRegardToCase) {
    // One key has blanks around its equals sign and the lines end in CRLF. The value 3 shows that
    // a switch is on for a nonzero number other than 1.
    Write(
        "[system]\r\n"
        "DEMOMODE=1\r\n"
        "mstimings = 3\r\n"
        "tRyDiR=1\r\n"
        "MaxUsbBulkReadSize=65536\r\n"
        "PLOGSEVERITY=5\r\n");
    const TSystemSettings settings(mIniPath.c_str());
    EXPECT_TRUE(settings.GetDemoMode());
    EXPECT_TRUE(settings.GetMSTimings());
    EXPECT_TRUE(settings.GetTryDir());
    EXPECT_EQ(settings.GetMaxUSBBulkReadSize(), 65536u);
    EXPECT_EQ(settings.GetPlogSeverity(), 5u);
    EXPECT_FALSE(settings.IsDebug());
}

TEST_F(SystemSettingsFile, DebugBitsSwitchTheirOwnEffectsOnly) {
    struct Case {
        const char* value;
        bool debug;
        bool programCopies;
        bool keepCoolerOn;
        bool skipPatternLoad;
        bool fixedTolerance;
    };
    // Debug is a bit mask: 20 is 16 + 4, so it gives both the fixed tolerance and the skipped
    // pattern load. The values 8 and 32 turn on IsDebug alone, and -1 has every bit set. "0x4"
    // reads as 0 because the number ends at the x.
    const Case cases[] = {
        {"0", false, false, false, false, false}, {"1", true, true, false, false, false},
        {"2", true, false, true, false, false},   {"4", true, false, false, true, false},
        {"8", true, false, false, false, false},  {"16", true, false, false, false, true},
        {"20", true, false, false, true, true},   {"32", true, false, false, false, false},
        {"-1", true, true, true, true, true},     {"0x4", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        Write(std::string("[System]\nDebug=") + c.value + "\n");
        const TSystemSettings settings(mIniPath.c_str());
        EXPECT_EQ(settings.IsDebug(), c.debug) << c.value;
        EXPECT_EQ(settings.GetDebug(), c.programCopies) << c.value;
        EXPECT_EQ(settings.GetInitialCoolerMode(), c.keepCoolerOn) << c.value;
        EXPECT_EQ(settings.GetSkipPatternLoad(), c.skipPatternLoad) << c.value;
        EXPECT_EQ(settings.GetFixedTemperatureTolerance(), c.fixedTolerance) << c.value;
    }
}

TEST_F(SystemSettingsFile, NumbersAreReadAsThePrivateProfileCallReadsThem) {
    // 4294967295 is the largest 32-bit value and must arrive unclamped. The number 7 ends at the
    // blank, so the text behind it has no effect.
    Write("[System]\nMaxUSBBulkReadSize=4294967295\nplogSeverity=7 ; too high\nTryDir=yes\n");
    const TSystemSettings settings(mIniPath.c_str());
    EXPECT_EQ(settings.GetMaxUSBBulkReadSize(), 0xFFFFFFFFu);
    EXPECT_EQ(settings.GetPlogSeverity(), 7u);  // passed on; the log severity setter refuses it
    EXPECT_FALSE(settings.GetTryDir());         // text without digits reads as 0
}

TEST_F(SystemSettingsFile, EachConstructionTakesTheFileAsItIsThen) {
    Write("[System]\nTryDir=0\n");
    const TSystemSettings before(mIniPath.c_str());
    Write("[System]\nTryDir=1\n");
    const TSystemSettings after(mIniPath.c_str());
    // Both objects are asked only after the second write, so a getter that went back to the file
    // would return true for the first one too.
    EXPECT_FALSE(before.GetTryDir());
    EXPECT_TRUE(after.GetTryDir());
}
