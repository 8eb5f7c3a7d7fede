// The settings derivation's AD channels: channel records in channel order, their pattern-file
// names, speeds and bit depths from the names' speed codes, their calibration slices, the master
// pattern path and the unique speed list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DerivationRig.h"
#include "settings/HeadProducts.h"
#include "support/TempDirectory.h"
#include "util/SafeString.h"

namespace {

using DerivationTest::DerivationRig;

// Position 0 is channel 1, and an empty string leaves that channel undeclared. Channel number and
// letter together form the code used in names, so "B" in first place becomes 1B.
void SetTypes(THeadDescription& d, const char* first, const char* second, const char* third,
              const char* fourth) {
    SafeStrCpy(d.ADChannelType[0], first);
    SafeStrCpy(d.ADChannelType[1], second);
    SafeStrCpy(d.ADChannelType[2], third);
    SafeStrCpy(d.ADChannelType[3], fourth);
}

// Copies just the first mNumSpeeds entries, so stale values behind the count do not enter a
// comparison. The braces select the iterator-range constructor, since a pointer does not convert
// to float; a count of 0 gives an empty vector.
std::vector<float> Speeds(const TChannelRecord& channel) {
    return {channel.mSpeeds, channel.mSpeeds + channel.mNumSpeeds};
}

std::vector<float> UniqueSpeeds(const TAcqData& acq) {
    return {acq.readout_speed, acq.readout_speed + acq.number_readout_speeds};
}

// A pattern folder with a detector.ini that lets the disk be searched.
class PatternFolder {
public:
    PatternFolder() { std::ofstream(mDirectory / "detector.ini") << "[System]\nTryDir=1\n"; }

    std::string IniPath() const { return (mDirectory / "detector.ini").string(); }
    // Ends in a slash, the form in which the derivation puts a folder in front of a pattern file
    // name.
    std::string Folder() const { return mDirectory.Path().string() + "/"; }

    // A pattern file whose section "hs-exp<code>" lists `speeds` (MHz) for the EM amplifier.
    void WriteSection(const std::string& name, const std::string& code,
                      const std::vector<float>& speeds) const {
        std::ofstream file(mDirectory / name);
        file << "// test pattern\n";
        for (const float speed : speeds) {
            // One block is written per speed. Speed 10 with code 2G gives <HS-EXP2G10><EM>, a line
            // with 0, then <\HS-EXP2G10>; whole-number floats print without a decimal point.
            file << "<HS-EXP" << code << speed << "><EM>\n0\n<\\HS-EXP" << code << speed << ">\n";
        }
    }

private:
    OrvelTest::TempDirectory mDirectory;
};

TEST(SettingsDerivationChannels, NoDeclaredChannelLeavesTheRecordsAndAnEmptySpeedList) {
    DerivationRig rig;
    // Overrides the rig's default, which declares channel 2 with type A.
    SetTypes(rig.D(), "", "", "", "");
    rig.Derive();
    EXPECT_EQ(rig.acqData.mNumChannels, 0);
    EXPECT_EQ(rig.acqData.number_readout_speeds, 0);
    // "ERROR" is what a record without a channel holds as its file name, so an unused record
    // cannot be taken for one with a real pattern file.
    EXPECT_EQ(rig.acqData.mADChannel[0].mPatternFileName, "ERROR");
    EXPECT_STREQ(rig.acqData.mADChannel[0].mChannelName, "");
}

TEST(SettingsDerivationChannels, DeclaredChannelsFillRecordsInChannelOrder) {
    DerivationRig rig;
    rig.controller.iniPath = "/cameras/one/detector.ini";
    SafeStrCpy(rig.D().HeadModelNumber, "53");
    // Only channel 3 gets a lower-case prefix, which shows that the prefix is looked up by channel
    // and not by record: the first record still starts with PAT.
    SafeStrCpy(rig.D().PatternPrefix[2], "pat");
    // Channels 2 and 4 are left out, so channel 3 must move up into record 1 with no gap between
    // the records.
    SetTypes(rig.D(), "B", "", "A", "");
    rig.D().ADPipeLine[0] = 4;
    rig.D().ADPipeLine[2] = 2;
    rig.D().ChLSSensitivity[2] = 7.5f;
    // The middle index of the head's calibration tables is the channel. A record holds a single
    // channel and drops that index, so ChNormal[1][2][0] ends up as mGainTableA[1][0] of record 1.
    rig.D().ChNormal[1][0][0] = 111;
    rig.D().ChNormal[1][2][0] = 333;
    rig.D().ChHROffset[2][2][0] = -5;
    rig.D().ChVGA[1][2][3] = 66;
    rig.Derive();

    // An assertion, because the checks below read two records and mean nothing with fewer.
    ASSERT_EQ(rig.acqData.mNumChannels, 2);
    const TChannelRecord& first = rig.acqData.mADChannel[0];
    const TChannelRecord& second = rig.acqData.mADChannel[1];
    EXPECT_STREQ(first.mChannelName, "1B");
    EXPECT_STREQ(second.mChannelName, "3A");
    EXPECT_EQ(first.mPatternFileName, "/cameras/one/PAT53_1B.txt");
    EXPECT_EQ(second.mPatternFileName, "/cameras/one/pat53_3A.txt");
    EXPECT_EQ(rig.acqData.mMasterPatternFile, "/cameras/one/master.txt");
    // Code 1B: one 5 MHz speed at 16 bits; code 3A: one 1 MHz speed at 16 bits.
    EXPECT_EQ(Speeds(first), std::vector<float>{5.0f});
    EXPECT_EQ(first.mBitDepth, 16);
    EXPECT_EQ(Speeds(second), std::vector<float>{1.0f});
    // A record carries three parallel speed lists; these two checks sample the second and third,
    // which must match the first.
    EXPECT_EQ(first.mNumSpeeds2, 1);
    EXPECT_EQ(second.mSpeeds3[0], 1.0f);
    EXPECT_EQ(first.mPipeLine, 4);
    EXPECT_EQ(second.mPipeLine, 2);
    EXPECT_EQ(second.mSensitivity, 7.5f);
    EXPECT_EQ(first.mGainTableA[1][0], 111);
    EXPECT_EQ(second.mGainTableA[1][0], 333);
    EXPECT_EQ(second.mGainTableF[2][0], -5);
    EXPECT_EQ(second.mChVGA[1][3], 66);
    // The unique list is sorted ascending although the channels contribute 5 before 1.
    EXPECT_EQ(UniqueSpeeds(rig.acqData), (std::vector<float>{1.0f, 5.0f}));
    // readout_channel runs parallel to the sorted list and holds record indices: 1 MHz comes from
    // record 1 and 5 MHz from record 0.
    EXPECT_EQ(rig.acqData.readout_channel[0], 1);
    EXPECT_EQ(rig.acqData.readout_channel[1], 0);
}

TEST(SettingsDerivationChannels, LoopModeNamesCarryNoChannel) {
    DerivationRig rig;
    rig.controller.iniPath = "C:\\cameras\\detector.ini";
    SafeStrCpy(rig.D().HeadModelNumber, "53");
    rig.D().HellLoopMode = true;
    rig.Derive();
    ASSERT_EQ(rig.acqData.mNumChannels, 1);
    // The folder is cut at the last backslash and then joined with a forward slash, hence the
    // mixed separators. The part "_2A" is absent because of loop mode.
    EXPECT_EQ(rig.acqData.mADChannel[0].mPatternFileName, "C:\\cameras/PAT53.txt");
    // No code in the name reads as 2A: one 5 MHz speed.
    EXPECT_EQ(Speeds(rig.acqData.mADChannel[0]), std::vector<float>{5.0f});
    EXPECT_EQ(rig.acqData.mbHellLoopMode, 1);
}

TEST(SettingsDerivationChannels, IniPathWithoutFolderGivesTheRootFolder) {
    // Neither path contains a separator, so the folder part is empty and just the joining slash
    // remains in front of the names.
    for (const char* iniPath : {"", "detector.ini"}) {
        SCOPED_TRACE(iniPath);
        DerivationRig rig;
        rig.controller.iniPath = iniPath;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mMasterPatternFile, "/master.txt");
        // The rig sets no head number here, so nothing stands between the prefix and the
        // underscore.
        EXPECT_EQ(rig.acqData.mADChannel[0].mPatternFileName, "/PAT_2A.txt");
    }
}

TEST(SettingsDerivationChannels, FilterWordSplitsIntoTwoBitFieldsLastFieldFirst) {
    DerivationRig rig;
    // Eight two-bit fields are unpacked with the lowest bits going to the last element. 27 is 00
    // 01 10 11 in binary, so the last four elements are 0, 1, 2, 3 and the four before them are 0.
    rig.D().ADFilter[1] = 27;
    rig.Derive();
    const int32_t* filter = rig.acqData.mADChannel[0].mFilter;
    EXPECT_EQ(std::vector<int32_t>(filter, filter + 8),
              (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST(SettingsDerivationChannels, SharedSpeedStaysWithTheDeeperChannel) {
    DerivationRig rig;
    SetTypes(rig.D(), "B", "A", "", "");  // 1B: 5 MHz at 16 bits, 2A: 5 MHz at 14 bits
    rig.Derive();
    // Both channels offer 5 MHz, and 16 bits beat 14, so record 0 keeps it. Record 1 stays in
    // place but loses its only speed from all three lists.
    EXPECT_EQ(Speeds(rig.acqData.mADChannel[0]), std::vector<float>{5.0f});
    EXPECT_EQ(rig.acqData.mADChannel[1].mNumSpeeds, 0);
    EXPECT_EQ(rig.acqData.mADChannel[1].mNumSpeeds2, 0);
    EXPECT_EQ(rig.acqData.mADChannel[1].mNumSpeeds3, 0);
    EXPECT_EQ(UniqueSpeeds(rig.acqData), std::vector<float>{5.0f});
}

TEST(SettingsDerivationChannels, UnavailableSpeedLeavesTheSortedList) {
    DerivationRig rig;
    SafeStrCpy(rig.D().ADChannelType[1], "E");  // 2E: 10, 5, 3, 1 MHz
    rig.D().AvailableSpeed[1] = 0;              // position 1 of 1, 3, 5, 10
    rig.Derive();
    EXPECT_EQ(UniqueSpeeds(rig.acqData), (std::vector<float>{1.0f, 5.0f, 10.0f}));
    // The speed is removed from the channel as well as from the unique list: of the four decoded
    // speeds, 3 MHz goes and three remain.
    EXPECT_EQ(rig.acqData.mADChannel[0].mNumSpeeds, 3);
}

TEST(SettingsDerivationChannels, CalibrationCopiesStopAtTheDecodedSpeeds) {
    DerivationRig rig;
    SafeStrCpy(rig.D().ADChannelType[1], "C");  // 2C: three speeds
    for (int s = 0; s < 8; ++s) {
        rig.D().ChMax[0][1][s] = 40 + s;
        // The -1 marks tell an untouched column from one that was copied; zeros could not show
        // where the copy stopped.
        rig.acqData.mADChannel[0].mGainTableC[0][s] = -1;
    }
    rig.Derive();
    const auto& table = rig.acqData.mADChannel[0].mGainTableC[0];
    EXPECT_EQ(std::vector<int32_t>(table, table + 8),
              (std::vector<int32_t>{40, 41, 42, -1, -1, -1, -1, -1}));
}

TEST(SettingsDerivationChannels, ManySectionSpeedsFillTheTablesButCalibrateEight) {
    PatternFolder folder;
    DerivationRig rig;
    rig.controller.iniPath = folder.IniPath();
    // Both ini paths must name the same detector.ini, the one whose TryDir entry allows the disk,
    // so that the derived name and the section read refer to this folder.
    SafeStrCpy(rig.acqData.mIniFileName, folder.IniPath().c_str());
    SafeStrCpy(rig.D().HeadModelNumber, "77");
    SafeStrCpy(rig.D().ADChannelType[1], "G");  // 2G: EM speeds of the section, file order
    std::ranges::fill(rig.D().AvailableSpeed, uint8_t{1});  // keep every sorted position
    // The speeds are written in descending order so that file order and sorted order differ.
    folder.WriteSection("PAT77_2G.txt", "2G", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    // Calibration has eight columns per channel while the section lists ten speeds, so the last
    // two speeds have no calibration value of their own.
    for (int s = 0; s < 8; ++s) {
        rig.D().ChMin[2][1][s] = 60 + s;
    }
    rig.Derive();
    const TChannelRecord& channel = rig.acqData.mADChannel[0];
    EXPECT_EQ(channel.mPatternFileName, folder.Folder() + "PAT77_2G.txt");
    EXPECT_EQ(Speeds(channel), (std::vector<float>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(channel.mSpeeds3[9], 1.0f);
    // Column 7 is the last one, with 60 + 7 = 67; it must be copied even though the speed count
    // goes past it.
    EXPECT_EQ(channel.mGainTableB[2][7], 67);
}

TEST(SettingsDerivationChannels, SpeedSectionsBeyondSixteenSpeedsAreCutToTheTable) {
    PatternFolder folder;
    DerivationRig rig;
    rig.controller.iniPath = folder.IniPath();
    SafeStrCpy(rig.acqData.mIniFileName, folder.IniPath().c_str());
    SafeStrCpy(rig.D().HeadModelNumber, "77");
    SafeStrCpy(rig.D().ADChannelType[1], "G");
    // Set far above the highest speed of 20 written below, so that the cut to sixteen comes from
    // the table size.
    rig.D().MaxLSSpeed = 100.0f;
    std::vector<float> speeds;
    for (int s = 1; s <= 20; ++s) {
        speeds.push_back(static_cast<float>(s));
    }
    std::ranges::fill(rig.D().AvailableSpeed, uint8_t{1});
    // The case differs from the derived name PAT77_2G.txt, so the speeds are found only if the
    // file search ignores case, even on a file system that does not.
    folder.WriteSection("pat77_2g.TXT", "2G", speeds);
    rig.acqData.mADChannel[1].mSpeeds[0] = 123.0f;  // the next record is not touched
    rig.Derive();
    const TChannelRecord& channel = rig.acqData.mADChannel[0];
    EXPECT_EQ(channel.mNumSpeeds, 16);
    // Twenty speeds in file order are cut behind the sixteenth, so entry 15 holds 16 and 17 to 20
    // are dropped.
    EXPECT_EQ(channel.mSpeeds[15], 16.0f);
    EXPECT_EQ(rig.acqData.mADChannel[1].mSpeeds[0], 123.0f);
    EXPECT_EQ(rig.acqData.number_readout_speeds, 16);
}

TEST(SettingsDerivationChannels, AllowedSpeedsAreTheUnionOverTheChannelsFromClearedLists) {
    PatternFolder folder;
    DerivationRig rig;
    rig.controller.iniPath = folder.IniPath();
    SafeStrCpy(rig.acqData.mIniFileName, folder.IniPath().c_str());
    SafeStrCpy(rig.D().HeadModelNumber, "77");
    SetTypes(rig.D(), "H", "G", "", "");  // 1H and 2G: EM speeds of the section
    folder.WriteSection("PAT77_1H.txt", "1H", {10, 1});
    folder.WriteSection("PAT77_2G.txt", "2G", {5, 1});
    // Leftovers that would survive if the lists were only appended to or partly overwritten.
    rig.acqData.mAllowedEMSpeeds[0] = 7.0f;  // left from an earlier head
    rig.acqData.mAllowedConvSpeeds[0] = 3.0f;
    rig.Derive();
    ASSERT_EQ(rig.acqData.mNumChannels, 2);
    const std::vector<float> allowed(std::begin(rig.acqData.mAllowedEMSpeeds),
                                     std::end(rig.acqData.mAllowedEMSpeeds));
    // Speeds are taken in channel order and repeats skipped: 10 and 1 from the first channel, then
    // 5 from the second, whose 1 is already listed. The whole array is compared, so the zeros
    // behind the last speed are checked too.
    EXPECT_EQ(allowed, (std::vector<float>{10, 1, 5, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rig.acqData.mAllowedConvSpeeds[0], 0.0f);
}

TEST(SettingsDerivationChannels, OnlyVexaUltraHeadsCopyTheSecondConverterTables) {
    for (const int32_t product : {HeadProducts::kVexaUltra, HeadProducts::kKolm}) {
        SCOPED_TRACE(product);
        DerivationRig rig(product);
        // Middle index 1 is channel 2, the only channel the rig declares, so the values belong in
        // record 0.
        rig.D().ChNormalADC2[0][1][0] = 5;
        rig.D().ChMinADC2[0][1][0] = 6;
        rig.D().ChMaxADC2[0][1][0] = 7;
        rig.D().ChRangeADC2[0][1][0] = 8;
        rig.D().ChHROffsetADC2[0][1][0] = 9;
        rig.Derive();
        const TChannelRecord& channel = rig.acqData.mADChannel[0];
        const bool copied = product == HeadProducts::kVexaUltra;
        // Without the copy, the gain and offset tables keep the default 1000, while minimum and
        // maximum stay 0.
        EXPECT_EQ(channel.mGainTableG[0][0], copied ? 5 : 1000);
        EXPECT_EQ(channel.mChMinADC2[0][0], copied ? 6 : 0);
        EXPECT_EQ(channel.mChMaxADC2[0][0], copied ? 7 : 0);
        EXPECT_EQ(channel.mChRangeADC2[0][0], 0);  // never copied
        EXPECT_EQ(channel.mGainTableH[0][0], copied ? 9 : 1000);
    }
}

TEST(SettingsDerivationChannels, SpeedStatesLimitsAndBaselineCalibrationAreCopied) {
    DerivationRig rig;
    // The fractions used here are exact in binary, so comparing floats for equality is sound.
    rig.D().SpeedPAGState[3][2][1] = 4.5f;
    rig.D().BaselineTempCalibration = -0.25f;
    rig.D().OffsetRangeAdjust = 200;
    rig.D().MaxHRSpeed = 5.0f;
    rig.Derive();
    EXPECT_EQ(rig.acqData.mSpeedPAGState[3][2][1], 4.5f);
    EXPECT_EQ(rig.acqData.mfBaselineTempCalibration, -0.25f);
    EXPECT_EQ(rig.acqData.mOffsetRangeAdjust, 200);
    EXPECT_EQ(rig.acqData.mMaxHRSpeed, 5.0f);
}

}  // namespace
