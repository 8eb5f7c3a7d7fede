// The settings derivation's readout steps: pre-amplifier gains, the readout pattern program and
// its failures, the vertical shift speeds from the pattern clock, the selected speed and the
// image area within the binning limits of the record being derived.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "DerivationRig.h"
#include "head/SettingsDerivation.h"
#include "settings/HeadProducts.h"
#include "util/SafeString.h"

namespace {

using DerivationTest::DerivationRig;

// Checks how the derivation turns a head's pattern files, clock and limits into readout settings.
// It first empties and refills the pattern program, then works out the vertical speeds from the
// length of the shift in that program, and finally fits the selected speed and the image area to
// the result. A file that cannot be read sets the return value and the error text but does not
// stop the later steps, so a later failure can replace an earlier one. This helper copies out the
// part of the speed table that is in use, which leaves older entries beyond the count unseen.
std::vector<float> VerticalSpeeds(const TAcqData& acq) {
    // The braces hold two pointers, not two speeds: they select the range constructor, so the
    // count must not be negative or exceed the table.
    return {acq.v_readout_speed, acq.v_readout_speed + acq.number_v_readout_speeds};
}

void ExpectSpeedsNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    // Keeps the loop from reading past the shorter list. The assertion leaves only this helper, so
    // the calling test goes on after a failure.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << i;
    }
}

// Equal multipliers leave a single gain. Otherwise the product decides: 14 and 1 have two, and 12
// has three from version 5 but one at version 4. A first multiplier that is not a number does not
// count as equal to the others, so that head still gets three.
TEST(SettingsDerivationReadout, PreAmpGainCountByMultipliersProductAndVersion) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float multipliers[3];
        int32_t product;
        int32_t version;
        int32_t gains;
    } cases[] = {{{1, 1, 1}, 12, 30, 1}, {{1, 2, 4}, 14, 30, 2}, {{1, 2, 4}, 1, 0, 2},
                 {{1, 2, 4}, 12, 5, 3},  {{1, 2, 4}, 12, 4, 1},  {{nan, 1, 4}, 12, 5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " v" + std::to_string(c.version));
        DerivationRig rig(c.product);
        std::copy_n(c.multipliers, 3, rig.D().PreAmpMult);
        rig.D().EPROMVersion = c.version;
        rig.Derive();
        ASSERT_EQ(rig.acqData.mNumPreAmpGains, c.gains);
        // Checks the last gain in use, which also avoids comparing the not-a-number entry: it
        // equals nothing, not even itself.
        EXPECT_EQ(rig.acqData.mPreAmpGain[c.gains - 1], c.multipliers[c.gains - 1]);
    }
}

TEST(SettingsDerivationReadout, ProgramIsRebuiltFromTheChannelAndMasterFiles) {
    DerivationRig rig;
    rig.acqData.SetIniFileName("/cameras/detector.ini");
    rig.controller.iniPath = "/cameras/detector.ini";
    rig.Setup().cameraIndex = 3;
    // Channel 0 of type B asks for PAT_1B: the number in the file name is the index plus one,
    // followed by the type. Channel 1 has its type A already, which gives PAT_2A.
    SafeStrCpy(rig.D().ADChannelType[0], "B");
    rig.Derive();
    const std::vector<std::string> expected{
        "Release", "Allocate 3", "Pattern 0 /cameras/PAT_1B.txt", "Pattern 1 /cameras/PAT_2A.txt",
        "Master /cameras/master.txt"};
    const std::vector<std::string>& calls = rig.Setup().generator.calls;
    // Needed before the first five calls are copied. Further calls, such as the timing code, may
    // follow them, so only the start is compared.
    ASSERT_GE(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), expected);

    rig.Derive();  // every pass starts from an emptied program
    EXPECT_EQ(rig.Setup().generator.CallsOf("Release").size(), 2u);
    EXPECT_EQ(rig.Setup().generator.CallsOf("Pattern").size(), 4u);
}

TEST(SettingsDerivationReadout, NoChannelStillReadsTheMasterFile) {
    DerivationRig rig;
    // Channel 1 is the only one in use at the start, so clearing its type leaves no channel file
    // to load.
    SafeStrCpy(rig.D().ADChannelType[1], "");
    EXPECT_EQ(rig.Derive(), 0);
    EXPECT_TRUE(rig.Setup().generator.CallsOf("Pattern").empty());
    EXPECT_EQ(rig.Setup().generator.CallsOf("Master").size(), 1u);
}

// A failed channel file does not end the loop: all three are tried, and the error text names the
// last that failed, not the last that was tried. The master file is skipped once any of them has
// failed.
TEST(SettingsDerivationReadout, UnreadableChannelFilesGiveResult3NamingTheLastAndSkipTheMaster) {
    const struct {
        std::vector<std::string> unreadable;
        std::string named;
    } cases[] = {{{"/PAT_2A.txt"}, "/PAT_2A.txt"}, {{"/PAT_1B.txt", "/PAT_2A.txt"}, "/PAT_2A.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        DerivationRig rig;
        SafeStrCpy(rig.D().ADChannelType[0], "B");
        SafeStrCpy(rig.D().ADChannelType[2], "A");
        rig.Setup().generator.unreadable.insert(c.unreadable.begin(), c.unreadable.end());
        EXPECT_EQ(rig.Derive(), kChannelPatternFileUnreadable);
        EXPECT_EQ(rig.head->GetErrorText(), c.named);
        EXPECT_EQ(rig.Setup().generator.CallsOf("Pattern").size(), 3u);
        EXPECT_TRUE(rig.Setup().generator.CallsOf("Master").empty());
        EXPECT_EQ(rig.acqData.IsValid, 1);  // the derivation went on
    }
}

// With the channel files loaded, the master file's failure has its own result, and the error text
// names that file.
TEST(SettingsDerivationReadout, UnreadableMasterFileGivesResult4) {
    DerivationRig rig;
    rig.Setup().generator.unreadable.insert("/master.txt");
    EXPECT_EQ(rig.Derive(), kMasterPatternFileUnreadable);
    EXPECT_STREQ(rig.head->GetErrorText(), "/master.txt");
}

TEST(SettingsDerivationReadout, OverlongFileNamesAreCutInTheErrorText) {
    DerivationRig rig;
    const std::string folder = "/" + std::string(300, 'd') + "/detector.ini";
    rig.controller.iniPath = folder;
    // "detector.ini" has 12 characters, so cutting them off leaves the folder with its final
    // slash. The full name then has 312 characters.
    rig.Setup().generator.unreadable.insert(folder.substr(0, folder.size() - 12) + "PAT_2A.txt");
    EXPECT_EQ(rig.Derive(), kChannelPatternFileUnreadable);
    // The text is cut, not refused; one place of the buffer is kept for the terminator.
    EXPECT_EQ(std::string(rig.head->GetErrorText()).size(), THeadData::kErrorTextSize - 1);
}

// Products 7 and 8 get one set-up call per pass and product 12 none, whatever its model number.
// Both "C04" and "285" count as the 285 sensor, and the head's option byte is passed along.
TEST(SettingsDerivationReadout, TirelAndPemrinHeadsGetTheirSetUpOnEveryPass) {
    const struct {
        int32_t product;
        const char* number;
        std::size_t calls;
        bool sensor285;
    } cases[] = {
        {7, "C04", 1, true}, {7, "285", 1, true}, {8, "53", 1, false}, {12, "285", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " " + c.number);
        DerivationRig rig(c.product);
        SafeStrCpy(rig.D().HeadModelNumber, c.number);
        rig.D().Options = 14;
        rig.Derive();
        // Stops the case here if no call was recorded, because element 0 would not exist.
        ASSERT_EQ(rig.Setup().tirelSetUps.size(), c.calls);
        if (c.calls > 0) {
            EXPECT_EQ(rig.Setup().tirelSetUps[0], std::make_pair(c.sensor285, uint8_t{14}));
        }
    }
}

// A clock, a shift length and the two limits, with the speeds expected from them. Speeds and
// limits are in microseconds, and the smaller number is the faster shift.
struct VerticalCase {
    const char* name;
    float clock;
    int32_t vsAll;
    float slowest;
    float fastest;
    std::vector<float> speeds;
    int32_t minIndex;
    int32_t secondCode;
};

// Both limits are inclusive: 1.8 and 13.0 are kept when they are the limits themselves. A shift of
// 16 instructions takes twice as long as one of 8, so the candidates 1.8, 3.4, 6.6 and 13.0 become
// 3.6, 6.8, 13.2 and 26.0.
TEST(SettingsDerivationReadout, VerticalSpeedsAreThePatternClockCandidatesWithinTheLimits) {
    const VerticalCase cases[] = {
        {"ini defaults", 25.0f, 8, 13.0f, 1.8f, {1.8f, 3.4f, 6.6f, 13.0f}, 4, 6},
        {"fast clock", 12.5f, 8, 13.0f, 1.8f, {3.3f, 6.5f, 12.9f}, 13, 14},
        {"long shift",
         25.0f,
         16,
         30.0f,
         0.0f,
         {0.4f, 0.8f, 1.2f, 2.0f, 3.6f, 6.8f, 13.2f, 26.0f},
         0,
         5},
    };
    for (const VerticalCase& c : cases) {
        SCOPED_TRACE(c.name);
        DerivationRig rig;
        rig.D().CrystalSpeed = c.clock;
        rig.D().DataVSSpeed = c.slowest;
        rig.D().DataVSSpeed2 = c.fastest;
        rig.Setup().generator.vsAllLength = c.vsAll;
        EXPECT_EQ(rig.Derive(), 0);
        ExpectSpeedsNear(VerticalSpeeds(rig.acqData), c.speeds);
        // The index counts from the fastest candidate, before the limits are applied. In the first
        // case 0.2, 0.4, 0.6 and 1.0 are too fast, so the list starts at candidate 4.
        EXPECT_EQ(rig.acqData.min_v_readout_index, c.minIndex);
        EXPECT_EQ(rig.Setup().generator.CallsOf("SecondVSTimingCode"),
                  std::vector<std::string>{"SecondVSTimingCode " + std::to_string(c.secondCode)});
        EXPECT_EQ(rig.acqData.v_readout_index, 0);
        // The list is in microseconds and the shift time in seconds: 1.8 becomes 0.0000018. Index
        // 0 is selected, so it is the fastest entry.
        EXPECT_NEAR(rig.acqData.data_v_shift_speed, c.speeds.front() * 1e-6, 1e-10);
        EXPECT_EQ(rig.acqData.dummy_v_shift_speed, rig.acqData.data_v_shift_speed);
        EXPECT_EQ(rig.acqData.number_fkv_readout_speeds, static_cast<int32_t>(c.speeds.size()));
        // This shift takes the slowest entry of the list, not the selected one.
        EXPECT_NEAR(rig.acqData.FKVerticalShift, c.speeds.back() * 1e-6, 1e-10);
    }
}

TEST(SettingsDerivationReadout, SingleRowSensorTakesOnlyTheFirstSpeed) {
    DerivationRig rig;
    // The same limits would give four speeds on a sensor with more rows. The preset index 5 then
    // has to drop to 0, the only entry left.
    rig.D().Format[1] = 1;
    rig.D().DataVSSpeed2 = 1.8f;
    rig.acqData.v_readout_index = 5;
    rig.Derive();
    ExpectSpeedsNear(VerticalSpeeds(rig.acqData), {1.8f});
    EXPECT_EQ(rig.acqData.v_readout_index, 0);
}

// No match is not an error as long as an earlier list exists: the 4.0 and 8.0 stay and the result
// is 0. Without such a list there is nothing to select, so the index becomes -1 and the shift
// times 0.
TEST(SettingsDerivationReadout, LimitsNoCandidateMeetsKeepTheEarlierList) {
    DerivationRig rig;
    rig.D().DataVSSpeed = 0.1f;  // slower limit below the fastest candidate (0.2 µs)
    rig.D().DataVSSpeed2 = 0.05f;
    rig.acqData.number_v_readout_speeds = 2;
    rig.acqData.v_readout_speed[0] = 4.0f;
    rig.acqData.v_readout_speed[1] = 8.0f;
    EXPECT_EQ(rig.Derive(), 0);
    ExpectSpeedsNear(VerticalSpeeds(rig.acqData), {4.0f, 8.0f});

    rig.acqData.number_v_readout_speeds = 0;
    rig.acqData.v_readout_index = 0;
    rig.Setup().generator.unreadable.insert("/master.txt");
    EXPECT_EQ(rig.Derive(), kNoVerticalSpeed);  // replaces the master file's 4
    EXPECT_EQ(rig.acqData.v_readout_index, -1);
    EXPECT_EQ(rig.acqData.data_v_shift_speed, 0.0f);
    EXPECT_EQ(rig.acqData.dummy_v_shift_speed, 0.0f);
    EXPECT_EQ(rig.acqData.FKVerticalShift, 0.0f);
    EXPECT_EQ(rig.acqData.number_fkv_readout_speeds, 0);
}

// An index outside the list goes to the last entry, the slowest speed. This holds for -1 as well
// as 7, so a negative index does not become 0.
TEST(SettingsDerivationReadout, SelectedVerticalSpeedIsKeptInsideTheList) {
    const struct {
        int32_t selected;
        int32_t kept;
    } cases[] = {{2, 2}, {7, 3}, {-1, 3}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        DerivationRig rig;
        rig.D().DataVSSpeed2 = 1.8f;  // four speeds: 1.8, 3.4, 6.6, 13
        rig.acqData.v_readout_index = c.selected;
        rig.Derive();
        EXPECT_EQ(rig.acqData.v_readout_index, c.kept);
    }
}

TEST(SettingsDerivationReadout, WithoutAPatternGeneratorTheShiftHasEightInstructions) {
    DerivationRig rig;
    // Without a generator there is no program to measure, so the length falls back to 8 and gives
    // the same speeds as a generator that reports 8.
    rig.Setup().hasGenerator = false;
    rig.D().DataVSSpeed2 = 1.8f;
    EXPECT_EQ(rig.Derive(), 0);
    ExpectSpeedsNear(VerticalSpeeds(rig.acqData), {1.8f, 3.4f, 6.6f, 13.0f});
}

// The bin and the first and last row asked for, then the same three as kept. Rows count from 1 and
// the last row is included.
struct AreaCase {
    const char* name;
    int32_t bin;
    int32_t start;
    int32_t end;
    int32_t keptBin;
    int32_t keptStart;
    int32_t keptEnd;
};

// The bin is settled first, because the row limits depend on it: 512 rows hold 170 bins of 3, so
// the last usable row is 510. A bin of 0 or 513 becomes 1. An area shorter than one bin grows to a
// whole one, 10 to 13 for a bin of 4. Where that would pass the end, the start moves back instead:
// 511 becomes 508.
TEST(SettingsDerivationReadout, ImageRowsAreBroughtWithinTheSensorInWholeBins) {
    const AreaCase cases[] = {
        {"remainder", 3, 1, 512, 3, 1, 510},       {"start 0", 1, 0, 100, 1, 1, 100},
        {"start past", 1, 600, 700, 1, 1, 512},    {"bin 0", 0, 1, 512, 1, 1, 512},
        {"bin past", 513, 1, 512, 1, 1, 512},      {"short end", 4, 10, 11, 4, 10, 13},
        {"at the edge", 3, 511, 512, 3, 508, 510},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        DerivationRig rig;
        rig.acqData.FullResolution = 0;  // an area SetImage chose
        rig.acqData.FullImageVBin = c.bin;
        rig.acqData.FullImageVStart = c.start;
        rig.acqData.FullImageVEnd = c.end;
        rig.Derive();
        EXPECT_EQ(rig.acqData.FullImageVBin, c.keptBin);
        EXPECT_EQ(rig.acqData.FullImageVStart, c.keptStart);
        EXPECT_EQ(rig.acqData.FullImageVEnd, c.keptEnd);
    }
}

// detector.ini without Format leaves the area at its 1024 x 256 presets; the head then gives its
// own size. An area nobody chose becomes the whole of it; a chosen one is only brought within it.
TEST(SettingsDerivationReadout, AreaNotYetChosenBecomesTheWholeSensorTheHeadGives) {
    for (const int32_t fullResolution : {1, 0}) {
        SCOPED_TRACE(fullResolution);
        DerivationRig rig;
        rig.D().Format[0] = 600;
        rig.D().Format[1] = 400;
        rig.acqData.FullResolution = fullResolution;
        rig.acqData.FullImageHEnd = 1024;
        rig.acqData.FullImageVEnd = 256;
        rig.Derive();
        // The width is 600 either way, since 1024 does not fit. The height shows the difference:
        // 256 fits within 400, so a chosen area keeps it.
        EXPECT_EQ(rig.acqData.FullImageHEnd, 600);
        EXPECT_EQ(rig.acqData.FullImageVEnd, fullResolution != 0 ? 400 : 256);
        EXPECT_EQ(rig.acqData.FullImageHStart, 1);
        EXPECT_EQ(rig.acqData.FullImageVStart, 1);
    }
}

// The limits follow fields that are set just before the derivation, so values left from an earlier
// head must not be used. A pipeline of 3 gives 170, which is 512 / 3 rounded down, and the 736
// head gives half of that. Reading through all ports halves both limits, 256 to 128 and 512 to
// 256.
TEST(SettingsDerivationReadout, BinningLimitsAreThoseOfTheRecordBeingDerived) {
    const struct {
        const char* name;
        int32_t product;
        uint8_t sequencer;
        const char* number;
        int32_t portMode;
        int32_t horizontal;
        int32_t vertical;
    } cases[] = {
        {"fixed", 12, 0, "53", 0, 64, 512},
        {"pipeline 3", 12, 1, "53", 0, 170, 512},  // channel 2A's pipeline of 3
        {"736 head", 12, 1, "736", 0, 85, 512},
        {"Kolm-XL", HeadProducts::kKolmXL, 1, "53", 0, 256, 512},
        {"Kolm-XL all ports", HeadProducts::kKolmXL, 1, "53", 1, 128, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DerivationRig rig(c.product);
        rig.acqData.bVexa = c.sequencer;
        rig.acqData.mPortMode = TPortMode(c.portMode);
        SafeStrCpy(rig.D().HeadModelNumber, c.number);
        // 300 is above the largest horizontal limit here, 256. A bin that is too large goes back
        // to 1 and is not cut down to the limit.
        rig.acqData.FullImageHBin = 300;
        rig.Derive();
        EXPECT_EQ(rig.acqData.miMaxImageHBin, c.horizontal);
        EXPECT_EQ(rig.acqData.miMaxImageVBin, c.vertical);
        EXPECT_EQ(rig.acqData.FullImageHBin, 1);
    }
}

TEST(SettingsDerivationReadout, EdgeChangeAndRecommendedSpeedAreCopied) {
    DerivationRig rig;
    rig.D().EdgeChange = 77;
    rig.D().NormalVSSpeed = 6.6f;
    rig.Derive();
    EXPECT_EQ(rig.acqData.EdgeChange, 77);
    // The value is copied without any arithmetic, so an exact comparison holds, unlike for the
    // computed speeds.
    EXPECT_EQ(rig.acqData.mRecommendedVSSpeed, 6.6f);
}

}  // namespace
