// Track readouts: the track table, the random-track check against master files, the generator's
// track set-up steps, and the readout block counts of a build.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "pattern/PatternGenerator.h"
#include "pattern/RandomTrackCheck.h"
#include "pattern/ReadoutFills.h"
#include "pattern/TrackTable.h"
#include "settings/AcqData.h"
#include "support/TempDirectory.h"

namespace {

// Builds one named block of a master file. The number of lines matters more than their content,
// since the check adds up block lengths.
std::string SubBlock(const std::string& name, int lines) {
    std::string text = "<" + name + ">\n";
    for (int line = 0; line < lines; ++line) {
        text += "HS\t1\t0\t0\t0\t0\n";
    }
    return text + "<\\" + name + ">\n";
}

// A random-track block: READROWS at position 4 with 3 lines, DUMPROWS of 2, RTPART2R of 2,
// RNDTRKS of 2 (unless left out), BLOCK2 of 3.
std::string RandomTrackMaster(bool withTrackLoop = true) {
    // Without the track loop a block of another name but equal length takes its place, so the
    // missing name is the only difference between the two masters.
    return "<SIHCIN><random tracks>\n<LB1>\n" + SubBlock("PRE", 4) + SubBlock("READROWS", 3) +
           SubBlock("DUMPROWS", 2) + "<\\LB1>\n<LB2>\n" + SubBlock("RTPART2R", 2) +
           "<\\LB2>\n<LB3>\n" + (withTrackLoop ? SubBlock("RNDTRKS", 2) : SubBlock("OTHER", 2)) +
           "<\\LB3>\n<LB4>\n" + SubBlock("BLOCK2", 3) + "<\\LB4>\n<\\SIHCIN>\n";
}

// Gives each test its own folder and settings. A test writes a master file with Master() first and
// then calls Check(), which works from the file named in the settings.
class RandomTrackCheckTest : public ::testing::Test {
protected:
    RandomTrackCheckTest() {
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before its name is handed to the settings.
        std::ofstream(mFolder / "detector.ini") << "[System]\nTryDir=1\n";
        mSettings.SetIniFileName((mFolder / "detector.ini").string().c_str());
        mSettings.no_vertical_pixels = 1024;
    }
    void Master(const std::string& text) {
        const std::string file = (mFolder / "master.txt").string();
        std::ofstream(file) << text;
        mSettings.mMasterPatternFile = file;
    }
    // Builds a new check from the current settings, so a changed master file or pixel count takes
    // effect at the next call.
    TRandomTrackCheck Check(const std::vector<TTrackRows>& tracks, bool frameTransfer = false) {
        return TRandomTrackCheck(mSettings, nullptr, tracks, true, "SIHCIN", frameTransfer);
    }
    // Contiguous tracks whose transitions have the heights 1, 2, ..., n.
    static std::vector<TTrackRows> GrowingTracks(int n) {
        // The first track is only the starting point: a transition describes the step to the next
        // track, so n transitions need n + 1 tracks. For n = 3 the rows are 1..1, 2..2, 3..4 and
        // 5..7. No height repeats, so each transition adds an entry.
        std::vector<TTrackRows> tracks{{1, 1}};
        for (int height = 1; height <= n; ++height) {
            const int32_t first = tracks.back().last + 1;
            tracks.push_back({first, first + height - 1});
        }
        return tracks;
    }

    OrvelTest::TempDirectory mFolder{"orvel-tracks-"};
    TAcqData mSettings;
};

}  // namespace

// The outcomes of the Add calls depend on the order: a list refuses a value it already holds, a
// gap of 0, and new values once capacity - 1 entries are taken. With capacity 4 the fourth height,
// 40, is turned away.
TEST(TrackTable, ListsRegisterDistinctValuesWithinTheirCapacity) {
    TTrackTable table(4);
    TTrackTable::TLists& lists = table.First();
    EXPECT_EQ(lists.AddGap(0), TTrackTable::kNotAdded);
    EXPECT_EQ(lists.AddHeight(10), TTrackTable::kAdded);
    EXPECT_EQ(lists.AddHeight(10), TTrackTable::kNotAdded);
    EXPECT_EQ(lists.AddHeight(20), TTrackTable::kAdded);
    EXPECT_EQ(lists.AddHeight(30), TTrackTable::kAdded);
    EXPECT_EQ(lists.AddHeight(40), TTrackTable::kNotAdded);  // capacity - 1 entries
    EXPECT_EQ(lists.GetHeightCount(), 3);
    EXPECT_EQ(lists.IndexOfHeight(30), 2);
    EXPECT_EQ(lists.IndexOfHeight(40), -1);

    EXPECT_EQ(lists.AddPair(10, 5), TTrackTable::kAdded);
    // A listed pair can be claimed once until the claims are reset. A pair that is not listed
    // cannot be claimed.
    EXPECT_EQ(lists.ClaimPair(10, 5), TTrackTable::kClaimed);
    EXPECT_EQ(lists.ClaimPair(10, 5), TTrackTable::kNotClaimed);
    EXPECT_EQ(lists.ClaimPair(99, 5), TTrackTable::kNotClaimed);
    // Resetting releases the claims but keeps the pairs, or the next claim would find nothing.
    lists.ResetPairs();
    EXPECT_EQ(lists.ClaimPair(10, 5), TTrackTable::kClaimed);
    // The frame-transfer set has lists of its own, so nothing added to the first set shows up
    // here.
    EXPECT_EQ(table.FrameTransfer().GetPairCount(), 0);
}

// An offset is the sum of the sizes of the pairs listed before the one asked for, so the order of
// the AddPair calls decides the result. The last argument of GetPairOffset picks the first size,
// 10, or the second, 7.
TEST(TrackTable, PairSizesAndOffsets) {
    TTrackTable table(10);
    table.First().AddPair(10, 0);
    table.First().AddPair(10, 5);
    table.First().AddPair(20, 5);
    // With true, a zero-gap pair is 2 shorter in the first size. The second size is not shortened,
    // which is why the pair (20, 5) lies at 8 + 10 = 18 in one and at 7 + 7 = 14 in the other.
    table.First().SetPairSizes(10, 7, true);
    EXPECT_EQ(table.GetPairOffset(10, 0, true), 0);
    EXPECT_EQ(table.GetPairOffset(10, 5, true), 8);  // a zero-gap pair takes 10 - 2
    EXPECT_EQ(table.GetPairOffset(20, 5, true), 18);
    EXPECT_EQ(table.GetPairOffset(20, 5, false), 14);
    EXPECT_EQ(table.GetPairOffset(99, 9, true), 28);  // not listed: all pairs
    // With false the zero-gap pair is only 1 shorter, 10 - 1 = 9.
    table.First().SetPairSizes(10, 7, false);
    EXPECT_EQ(table.GetPairOffset(10, 5, true), 9);

    table.FrameTransfer().AddPair(10, 5);
    table.FrameTransfer().AddPair(30, 5);
    table.FrameTransfer().SetPairSizes(4, 3, true);
    // The frame-transfer pairs follow the first set's pairs but its first.
    EXPECT_EQ(table.GetFTPairOffset(30, 5, true), 4 + 20);
}

// The position is passed by reference and moves to the last of the equal transitions, so a caller
// can step past the run. From 0, entries 1 and 2 repeat entry 0, giving 2 repeats and position 2.
TEST(TrackTable, RepeatsOfEqualTransitionsAreCounted) {
    const std::vector<int32_t> heights{10, 10, 10, 5, 0};
    const std::vector<int32_t> gaps{2, 2, 2, 2, 0};
    int32_t position = 0;
    EXPECT_EQ(TTrackTable::CountRepeats(heights, gaps, position, 5), 2);
    EXPECT_EQ(position, 2);
    position = 3;
    EXPECT_EQ(TTrackTable::CountRepeats(heights, gaps, position, 5), 0);
    // A position past the end yields 0 without reading the lists.
    position = 9;
    EXPECT_EQ(TTrackTable::CountRepeats(heights, gaps, position, 5), 0);
}

// A transition is the height of the next track with the gap before it. The even tracks give the
// same transition twice, height 10 after a gap of 10, which is listed once.
TEST_F(RandomTrackCheckTest, TransitionsAreRegisteredOnce) {
    Master(RandomTrackMaster());
    const TRandomTrackCheck even = Check({{1, 10}, {21, 30}, {41, 50}});
    EXPECT_EQ(even.GetStatus(), TRandomTrackCheck::kTracksFit);
    EXPECT_EQ(even.GetTrackTable().First().GetHeightCount(), 1);
    EXPECT_EQ(even.GetTrackTable().First().GetGapCount(), 1);
    EXPECT_EQ(even.GetTrackTable().First().GetPairCount(), 1);
    EXPECT_EQ(even.GetZeroGapHeights(), 0);

    // The transitions are height 10 after gap 0 and height 5 after gap 10. Both count as pairs,
    // but the gap of 0 is not listed as a gap and is counted through the zero-gap heights instead.
    const TRandomTrackCheck touching = Check({{1, 10}, {11, 20}, {31, 35}});
    EXPECT_EQ(touching.GetStatus(), TRandomTrackCheck::kTracksFit);
    EXPECT_EQ(touching.GetTrackTable().First().GetHeightCount(), 2);
    EXPECT_EQ(touching.GetTrackTable().First().GetGapCount(), 1);
    EXPECT_EQ(touching.GetTrackTable().First().GetPairCount(), 2);
    EXPECT_EQ(touching.GetZeroGapHeights(), 1);
}

// Rows come as the caller set them: a gap or height wider than an int is held at the int's limit
// rather than overflowing.
TEST_F(RandomTrackCheckTest, RowsFarApartGiveTheWidestGapAndHeightAnIntHolds) {
    Master(RandomTrackMaster());
    // The first gap is -2000000000 - 2000000000 - 1 = -4000000001, below the int range, so it is
    // held at the minimum. The second is 2000000000 - 5 - 1 = 1999999994 and fits.
    const TRandomTrackCheck check = Check({{1, 2000000000}, {-2000000000, 5}, {2000000000, 1}});
    const TTrackTable::TLists& first = check.GetTrackTable().First();
    EXPECT_GE(first.IndexOfGap(std::numeric_limits<int32_t>::min()), 0);
    EXPECT_GE(first.IndexOfHeight(2000000006), 0);
    EXPECT_GE(first.IndexOfGap(1999999994), 0);
    // The last track has its rows inverted, 1 - 2000000000 + 1, and its negative height is listed
    // as it comes.
    EXPECT_GE(first.IndexOfHeight(-1999999998), 0);
}

// Each status is reached by changing one condition at a time, so the order of the set-up lines
// matters.
TEST_F(RandomTrackCheckTest, StatusTellsWhichLoopLevelDoesNotFit) {
    Master(RandomTrackMaster());
    // The two word counts correspond to 3 words for each distinct height plus 4: 3 * 40 + 4 = 124
    // fits, 3 * 42 + 4 = 130 does not.
    EXPECT_EQ(Check(GrowingTracks(40)).GetStatus(), TRandomTrackCheck::kTracksFit);  // 124 words
    EXPECT_EQ(Check(GrowingTracks(42)).GetStatus(), TRandomTrackCheck::kLevel1TooLarge);  // 130

    // More tracks than the table holds are refused.
    mSettings.no_vertical_pixels = 8;
    EXPECT_EQ(Check({{1, 1}, {3, 3}, {5, 5}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}})
                  .GetStatus(),
              TRandomTrackCheck::kLevel1TooLarge);
    // Put back so that the checks below are decided by the master file and not by the small table.
    mSettings.no_vertical_pixels = 1024;

    Master(RandomTrackMaster(false));
    // A track loop that cannot be found is reported with the same status as one that is too large.
    EXPECT_EQ(Check({{1, 10}, {21, 30}}).GetStatus(), TRandomTrackCheck::kLevel3TooLarge);
    // The name is set directly because Master() would create the file.
    mSettings.mMasterPatternFile = (mFolder / "absent.txt").string();
    EXPECT_EQ(Check({{1, 10}, {21, 30}}).GetStatus(), TRandomTrackCheck::kMasterFileUnreadable);
}

// The rows left over are 512 - 3 * 100 = 212, which is a gap of 70 and a rest of 2. The first
// track starts at 1 + 35 + 1 = 37 and the others follow at a pitch of 170. Because there is a gap,
// the build's read mode changes from 1 to 2.
TEST(TrackSetup, MultiTracksWithGapsBecomeRandomTracks) {
    TAcqData settings;
    settings.mbTrackSetUp = 1;
    settings.no_vertical_pixels = 512;
    settings.multitrack_tracks = 3;
    settings.track_height = 100;
    settings.track_offset = 0;
    settings.MultiTrackHBin = 2;
    TPatternGenerator generator;
    generator.BuildSettings().readMode = 1;
    generator.SetupTracks(settings);
    EXPECT_EQ(generator.BuildSettings().readMode, 2);
    ASSERT_EQ(generator.GetRandomTracks().size(), 3u);
    const int32_t starts[] = {37, 207, 377};
    for (size_t track = 0; track < 3; ++track) {
        EXPECT_EQ(generator.GetRandomTracks()[track].bottom, starts[track]);
        EXPECT_EQ(generator.GetRandomTracks()[track].top, starts[track] + 99);
    }
    EXPECT_EQ(generator.GetFirstTrackBinning(), 2);

    // Tracks that fill the sensor stay multi-tracks without the newer controller.
    settings.multitrack_tracks = 4;
    // 4 * 128 = 512 leaves no gap, so read mode 1 stays and no random tracks are made.
    settings.track_height = 128;
    TPatternGenerator full;
    full.BuildSettings().readMode = 1;
    full.SetupTracks(settings);
    EXPECT_EQ(full.BuildSettings().readMode, 1);
    EXPECT_TRUE(full.GetRandomTracks().empty());

    // A random-track count without its tracks reads none.
    settings.RandomTrack.noTracks = 3;
    TPatternGenerator random;
    random.BuildSettings().readMode = 2;
    random.SetupTracks(settings);
    EXPECT_TRUE(random.GetRandomTracks().empty());
}

// Row i starts at offset + 1 + i * (height + gap), so with offset 10 the tracks start 6 rows apart
// at 11, 17 and 23.
TEST(TrackSetup, TrackSeriesRowsFollowOffsetHeightAndGap) {
    TAcqData settings;
    settings.mReadMode6Tracks.mTrackCount = 3;
    settings.mReadMode6Tracks.mTrackHeight = 4;
    settings.mReadMode6Tracks.mGap = 2;
    settings.mReadMode6Tracks.mOffset = 10;
    TPatternGenerator generator;
    generator.BuildSettings().readMode = 6;
    generator.SetupSITracks(settings);
    ASSERT_EQ(generator.GetSITracks().size(), 3u);
    const int32_t rows[3][2] = {{11, 14}, {17, 20}, {23, 26}};
    for (size_t track = 0; track < 3; ++track) {
        EXPECT_EQ(generator.GetSITracks()[track].bottom, rows[track][0]);
        EXPECT_EQ(generator.GetSITracks()[track].top, rows[track][1]);
    }
}

TEST(TrackSetup, TrackTableOfRandomTracksAndOneTrackReadouts) {
    TAcqData settings;
    settings.mbTrackSetUp = 1;
    settings.no_vertical_pixels = 512;
    settings.readout_mode = 2;
    settings.RandomTrack.noTracks = 3;
    // A track is written left, top, right, bottom, so these are rows 1..10, 21..30 and 41..55.
    settings.RandomTrack.Tracks = {
        {1, 10, 100, 1, 1, 1}, {1, 30, 100, 21, 1, 1}, {1, 55, 100, 41, 1, 1}};
    TPatternGenerator generator;
    generator.BuildSettings().readMode = 2;
    generator.SetupTracks(settings);
    generator.SetupTrackTable(settings);
    ASSERT_NE(generator.GetTrackTable(), nullptr);
    // The capacity is half the vertical pixels, 512 / 2.
    EXPECT_EQ(generator.GetTrackTable()->GetCapacity(), 256);
    EXPECT_EQ(generator.GetTrackTable()->First().GetHeightCount(), 2);
    EXPECT_EQ(generator.GetTrackTable()->First().GetGapCount(), 1);
    // The rows are listed per transition, beginning with the second track: heights 10 and 15 go to
    // the first list, the gap of 10 to the second. The height of the first track is not in it.
    EXPECT_EQ(generator.TrackRowsA()[0], 10);
    EXPECT_EQ(generator.TrackRowsA()[1], 15);
    EXPECT_EQ(generator.TrackRowsB()[0], 10);

    // With a single random track there is no transition to list, so the build switches to full
    // vertical binning on a head limited to it and to an image otherwise. A new generator is used
    // per case because the call changes the read mode.
    settings.RandomTrack.noTracks = 1;
    for (const bool fvbOnly : {true, false}) {
        TPatternGenerator single;
        single.BuildSettings().readMode = 2;
        single.BuildSettings().family.fvbOnlyFlag = fvbOnly;
        single.SetupTrackTable(settings);
        EXPECT_EQ(single.BuildSettings().readMode, fvbOnly ? 0 : 4);
    }

    // Multi-track dump rows come from the second region, when there is one.
    TAcqData multi;
    multi.readout_mode = 1;
    multi.multitrack_tracks = 2;
    // The count already says two regions while the list holds one. The dump rows stay 0 until the
    // second region is really there.
    multi.no_subimages = 2;
    multi.sub_images = {{1, 10, 100, 1, 1, 1}};
    TPatternGenerator generator2;
    generator2.BuildSettings().readMode = 1;
    generator2.SetupTrackTable(multi);
    EXPECT_EQ(generator2.GetMTDUMP(), 0);
    multi.sub_images.push_back({1, 40, 100, 31, 1, 1});
    generator2.SetupTrackTable(multi);
    // The dump rows are those between the regions: rows 11..30 lie between 1..10 and 31..40, which
    // makes 20.
    EXPECT_EQ(generator2.GetMTDUMP(), 20);
}

// The block size is the largest one that fits the register and divides the rows without a rest.
// For 100 rows and a register of 30 that is 25, giving 4 blocks. For 7 rows and a register of 5
// only 1 divides, giving 7 blocks.
TEST(ReadoutCounts, RegisterBlocksDivideTheBinnedRows) {
    struct Case {
        int32_t rows;
        int32_t registerSize;
        int32_t vb;
        int32_t size;
        int32_t blocks;
    };
    // With a vertical binning of 0 the size stays at the register's 30 and the block count is 0.
    const Case cases[] = {
        {100, 30, 1, 25, 4}, {7, 5, 1, 1, 7}, {100, 30, 0, 30, 0}};  // no binned rows: no blocks
    for (const Case& c : cases) {
        TAcqData settings;
        settings.sub_images = {{1, c.rows, 1, 1, c.vb, 1}};
        TPatternGenerator generator;
        generator.BuildSettings().registerBlockFlag = true;
        generator.BuildSettings().G = c.registerSize;
        generator.ComputeRegisterBlocks(settings);
        EXPECT_EQ(generator.ReadoutCounts().REGBLOCKSIZE, c.size) << c.rows;
        EXPECT_EQ(generator.ReadoutCounts().REGNUMBLOCK, c.blocks) << c.rows;
    }
}

TEST(ReadoutCounts, FillsOfCroppedFrameTransfer) {
    const ReadoutFills::TStorageFills fills = ReadoutFills::ComputeStorageFills(20, 3, 0);
    EXPECT_EQ(fills.FILLS, 2);
    EXPECT_EQ(fills.VCEX, 1);
    EXPECT_EQ(fills.VCEXRD, 1);
    // A height outside the storage rows has no entry: nothing is read outside the table.
    for (const int32_t height : {0, 21, -4}) {
        const ReadoutFills::TStorageFills outside =
            ReadoutFills::ComputeStorageFills(20, height, 0);
        EXPECT_EQ(outside.FILLS + outside.VCEX + outside.VCEXRD, 0) << height;
    }
    const ReadoutFills::TRegisterFill special =
        ReadoutFills::ComputeRegisterFill(544, 2, 4, 100, 3, 1);
    EXPECT_EQ(special.VCRWR, 4);
    EXPECT_EQ(special.VCREX, 28);  // computed with 548
    const ReadoutFills::TRegisterFill none = ReadoutFills::ComputeRegisterFill(544, 0, 0, 0, 0, 1);
    EXPECT_EQ(none.VCRWR, 0);
    // The same call drops from 3 to 0 when the second argument falls to 1, and also when the third
    // is 0, so neither input leads to a negative count or a division by zero.
    EXPECT_EQ(ReadoutFills::ComputeDumpFill(10, 10, 5, 2), 3);
    EXPECT_EQ(ReadoutFills::ComputeDumpFill(10, 1, 5, 2), 0);
    EXPECT_EQ(ReadoutFills::ComputeDumpFill(10, 10, 0, 2), 0);
}

// The count is found from the exposure time and a pattern block loaded from a file. Patterns must
// be allocated and loaded before the count is computed.
TEST(ReadoutCounts, ShortExposureCountOfOvidaImages) {
    const OrvelTest::TempDirectory folder("orvel-shortexp-");
    std::ofstream(folder / "detector.ini") << "[System]\nTryDir=1\n";
    // The block name ends in the speed key set further down, 2N1. The two have to match for the
    // block to be found.
    std::ofstream(folder / "p.txt")
        << "<HS-SEXP2N1>\n00000110\n00000011\n00010001\n<\\HS-SEXP2N1>\n";
    struct Case {
        float exposure;
        int32_t shortExp;
    };
    for (const Case& c : {Case{0.0f, 1}, Case{1.3e-5f, 3}, Case{2e-5f, 10}}) {
        TPatternGenerator generator;
        generator.Allocate(0);
        // A result of 0 means the patterns were loaded. ASSERT stops the test here, since the
        // count would mean nothing without them.
        ASSERT_EQ(generator.LoadChannelPatterns(0, (folder / "p.txt").c_str(),
                                                (folder / "detector.ini").c_str()),
                  0);
        generator.SetSpeedKey("2N1");
        generator.SetAcquisitionMode(1);
        TPatternBuildSettings& build = generator.BuildSettings();
        build.family.isOvida = true;
        build.readMode = 4;
        TAcqData settings;
        settings.exposure_time = c.exposure;
        generator.ComputeShortExposureCounts(settings);
        EXPECT_EQ(generator.ReadoutCounts().ShortExp, c.shortExp) << c.exposure;
    }
}

// The high-resolution readout current follows the read mode the user chose, not the one the
// build reads out: tracks without any are read as an image, an FVB-only head reads FVB.
TEST(ReadoutCounts, OvidaReadoutCurrentFollowsTheSettingsReadMode) {
    // The two read modes are kept apart so that cases can make them differ: settings 1 built as 4
    // still gives 10, and settings 4 built as 0 still gives 0.
    struct Case {
        uint8_t settingsReadMode;
        int32_t buildReadMode;
        int32_t expected;
    };
    for (const Case& c : {Case{1, 4, 10}, Case{4, 0, 0}, Case{0, 0, 10}, Case{4, 4, 0}}) {
        TPatternGenerator generator;
        TPatternBuildSettings& build = generator.BuildSettings();
        build.family.isOvida = true;
        build.highResolutionValue = 1;
        build.readMode = c.buildReadMode;
        TAcqData settings;
        settings.readout_mode = c.settingsReadMode;
        generator.ComputeShortExposureCounts(settings);
        // The mode is a uint8_t, which a stream would print as a character, so it is widened to
        // int for the message.
        EXPECT_EQ(generator.ReadoutCounts().XIRCURL1, c.expected)
            << int{c.settingsReadMode} << " built as " << c.buildReadMode;
    }
}

// The model name alone is not enough: the same head with the same name stops counting as a BV
// model once the option flag is off.
TEST(ReadoutCounts, BVModelHeads) {
    TPatternGenerator generator;
    TPatternBuildSettings& build = generator.BuildSettings();
    build.family.isBrenta = true;
    build.optionFlag = true;
    build.headModel = "qu761_bv-x";
    EXPECT_TRUE(generator.IsBVModelHead());
    build.optionFlag = false;
    EXPECT_FALSE(generator.IsBVModelHead());
}

TEST(RandomTrackCheckArchive, TrackBlockOfTheArchiveMasterTakesRandomTracks) {
    TAcqData settings;
    settings.mMasterPatternFile = "mstr+emccd512.mst";
    settings.no_vertical_pixels = 512;
    // The transitions cover a repeated height, a new height of 20 and a zero gap, since row 61
    // follows directly on row 60.
    const std::vector<TTrackRows> tracks{{1, 10}, {21, 30}, {41, 60}, {61, 70}};
    for (const bool frameTransfer : {false, true}) {
        // The block name and the frame-transfer flag have to change together, as each readout kind
        // has its own block in the master.
        const TRandomTrackCheck check(settings, nullptr, tracks, false,
                                      frameTransfer ? "FIHCIN" : "SIHCIN", frameTransfer);
        EXPECT_EQ(check.GetStatus(), TRandomTrackCheck::kTracksFit) << frameTransfer;
    }
    // The image block reads rows by ROWSTART and PIXEL: no READROWS routine to repeat per track.
    const TRandomTrackCheck image(settings, nullptr, tracks, false, "SIHSIN", false);
    // A missing routine at this level gives the same status as a block that is too large, so the
    // status does not tell the two apart.
    EXPECT_EQ(image.GetStatus(), TRandomTrackCheck::kLevel1TooLarge);
}
