// The readout region table rebuild: each read mode's regions from a settings record, fast
// kinetics over any read mode, and settings that describe no readout leaving an empty table
// whose count agrees.
#include <gtest/gtest.h>

#include <vector>

#include "api/ApiFixture.h"
#include "api/SlotReadoutRegions.h"
#include "pattern/ReadoutRegions.h"
#include "settings/AcqData.h"

namespace {

// The rows of one region, bottom first, so that expected tables read in ascending order. Columns
// and binning are not part of the comparison.
struct TRows {
    int32_t bottom;
    int32_t top;
    bool operator==(const TRows&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TRows;
// without it a failure would print raw bytes.
void PrintTo(const TRows& rows, std::ostream* out) {
    *out << rows.bottom << ".." << rows.top;
}

class ReadoutRegionsTest : public ::testing::Test {
protected:
    // Uses the overload that takes its records as arguments, so no slot has to be set up.
    uint32_t Rebuild() { return RebuildReadoutRegions(mSettings, mListTracks); }

    // Keeps the table's order, so a comparison also checks the order of the regions.
    std::vector<TRows> Rows() const {
        std::vector<TRows> rows;
        for (const TTrackArea& region : mSettings.sub_images) {
            rows.push_back({region.bottom, region.top});
        }
        return rows;
    }

    void ExpectEmptyTable() const {
        EXPECT_TRUE(mSettings.sub_images.empty());
        EXPECT_EQ(mSettings.no_subimages, 0);
    }

    // A new record already describes a valid readout, the full 512 by 512 image; tests change only
    // the fields they are about.
    TAcqData mSettings;
    TListModeTracks mListTracks;
};

}  // namespace

TEST_F(ReadoutRegionsTest, NewSettingsReadTheWholeImageUnbinned) {
    ASSERT_EQ(Rebuild(), 20002u);
    ASSERT_EQ(mSettings.no_subimages, 1);
    const TTrackArea& region = mSettings.sub_images[0];
    EXPECT_EQ(region.left, 1);
    // Rows count upwards from 1, so top is the larger number.
    EXPECT_EQ(region.top, 512);
    EXPECT_EQ(region.right, 512);
    EXPECT_EQ(region.bottom, 1);
    EXPECT_EQ(region.vertical_bin, 1);
    EXPECT_EQ(region.horizontal_bin, 1);
}

TEST_F(ReadoutRegionsTest, ImageKeepsWholeBinsAndFallsBackToTheDetector) {
    mSettings.no_horizontal_pixels = 1024;
    mSettings.FullImageHStart = 1;
    mSettings.FullImageHEnd = 1023;
    mSettings.FullImageHBin = 2;
    ASSERT_EQ(Rebuild(), 20002u);
    // Columns 1 to 1023 hold 511 whole bins of 2, which is 1022 columns; the odd last column is
    // dropped.
    EXPECT_EQ(mSettings.sub_images.at(0).right, 1022);

    // Column 0 lies before the first column, 1. The whole range is then replaced, not just the
    // start: the right edge becomes 1024 although the end is still set to 1023.
    mSettings.FullImageHStart = 0;
    ASSERT_EQ(Rebuild(), 20002u);
    EXPECT_EQ(mSettings.sub_images.at(0).left, 1);
    EXPECT_EQ(mSettings.sub_images.at(0).right, 1024);
    EXPECT_EQ(Rows(), (std::vector<TRows>{{1, 512}}));
}

TEST_F(ReadoutRegionsTest, TracksOfEachReadMode) {
    struct Case {
        const char* what;
        void (*set)(TAcqData&);
        // Bottom and top of each expected region; an empty list stands for a valid readout without
        // regions.
        std::vector<TRows> rows;
    };
    const Case cases[] = {
        {"full vertical binning",
         [](TAcqData& s) {
             s.readout_mode = 0;
             s.no_horizontal_pixels = 1024;
             s.no_vertical_pixels = 256;
             s.mFVBHBin = 3;
         },
         {{1, 256}}},
        {"multi-track, three tracks on 100 rows",
         [](TAcqData& s) {
             s.readout_mode = 1;
             s.no_vertical_pixels = 100;
             s.track_height = 10;
             // Each track gets 100 / 3 = 33 rows, 10 read and 23 of gap. Half the gap, 11 rows,
             // lies below the first track, so it starts at row 12 and the others follow 33 rows
             // apart.
             s.multitrack_tracks = 3;
         },
         {{12, 21}, {45, 54}, {78, 87}}},
        {"multi-track without gap",
         [](TAcqData& s) {
             s.readout_mode = 1;
             s.no_vertical_pixels = 100;
             s.track_height = 10;
             // Ten tracks of 10 rows fill all 100 rows, and the result is one region instead of
             // ten adjoining ones.
             s.multitrack_tracks = 10;
         },
         {{1, 100}}},
        {"single track about row 100",
         [](TAcqData& s) {
             s.readout_mode = 3;
             s.single_track_width = 5;
             // A width of 5 puts two rows on either side of the centre: 98 to 102.
             s.center_row = 100;
         },
         {{98, 102}}},
        {"single track ignores the crop",
         [](TAcqData& s) {
             s.readout_mode = 3;
             s.crop.SetCropModeEnabled(true);
             s.crop.SetCropXEnd(100);
             // The expected row 256 lies outside these 50 rows, so a crop that was applied would
             // show.
             s.crop.SetCropYEnd(50);
         },
         {{256, 256}}},
        {"read mode 6: three spaced tracks",
         [](TAcqData& s) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mTrackCount = 3;
             s.mReadMode6Tracks.mTrackHeight = 4;
             s.mReadMode6Tracks.mGap = 2;
             // The offset skips 10 rows, so the first track is 11 to 14; height 4 plus gap 2 makes
             // each next one start 6 rows higher.
             s.mReadMode6Tracks.mOffset = 10;
         },
         {{11, 14}, {17, 20}, {23, 26}}},
        {"fast kinetics ignores read mode 6",
         [](TAcqData& s) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mTrackCount = 3;
             // This acquisition mode takes precedence over the read mode: the region is the 16
             // rows of FKRows counted from row 1, not spaced tracks.
             s.mode = 4;
             s.FKRows = 16;
         },
         {{1, 16}}},
        {"random tracks copied",
         [](TAcqData& s) {
             s.readout_mode = 2;
             // In the initialiser top comes second and bottom fourth, so {1, 20, 512, 10, 1, 1}
             // covers rows 10 to 20.
             s.RandomTrack.Tracks = {{1, 20, 512, 10, 1, 1}, {1, 90, 512, 80, 1, 1}};
             s.RandomTrack.noTracks = 2;
         },
         {{10, 20}, {80, 90}}},
        {"no random tracks: an empty table",
         [](TAcqData& s) {
             s.readout_mode = 2;
             // Zero tracks is a valid setting and succeeds, whereas a negative count is refused
             // with 20066.
             s.RandomTrack.noTracks = 0;
         },
         {}},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so no setting carries over from the one before.
        TAcqData settings;
        c.set(settings);
        ASSERT_EQ(RebuildReadoutRegions(settings, mListTracks), 20002u) << c.what;
        std::vector<TRows> rows;
        for (const TTrackArea& region : settings.sub_images) {
            rows.push_back({region.bottom, region.top});
        }
        EXPECT_EQ(rows, c.rows) << c.what;
        // The count is a field of its own beside the list and has to agree with it.
        EXPECT_EQ(settings.no_subimages, static_cast<int32_t>(rows.size())) << c.what;
    }
}

TEST_F(ReadoutRegionsTest, FullVerticalBinningRegionSpansTheDetectorInWholeBins) {
    mSettings.readout_mode = 0;
    mSettings.no_horizontal_pixels = 1024;
    mSettings.no_vertical_pixels = 256;
    mSettings.mFVBHBin = 3;
    ASSERT_EQ(Rebuild(), 20002u);
    // 1024 / 3 gives 341 whole bins, and 341 * 3 = 1023.
    EXPECT_EQ(mSettings.sub_images.at(0).right, 1023);
    // All 256 rows are binned into one.
    EXPECT_EQ(mSettings.sub_images.at(0).vertical_bin, 256);
}

TEST_F(ReadoutRegionsTest, ListModeCopiesTheSlotsList) {
    mSettings.readout_mode = 5;
    mListTracks.mTracks[0] = {1, 5, 10, 2, 1, 1};
    // The count says how many entries of the list are in use; filling an entry alone is not
    // enough.
    mListTracks.mCount = 1;
    ASSERT_EQ(Rebuild(), 20002u);
    EXPECT_EQ(Rows(), (std::vector<TRows>{{2, 5}}));
}

TEST_F(ReadoutRegionsTest, SecondRebuildReplacesTheFirstTable) {
    mSettings.readout_mode = 1;
    mSettings.no_vertical_pixels = 100;
    mSettings.track_height = 10;
    mSettings.multitrack_tracks = 3;
    ASSERT_EQ(Rebuild(), 20002u);
    // Back to a single image region: had the rebuild appended to the three tracks, four regions
    // would remain.
    mSettings.readout_mode = 4;
    ASSERT_EQ(Rebuild(), 20002u);
    EXPECT_EQ(mSettings.no_subimages, 1);
    EXPECT_EQ(mSettings.sub_images.size(), 1u);
}

// Settings that describe no readout leave an empty table and a count of 0, never regions read
// from beyond the lists held.
TEST_F(ReadoutRegionsTest, SettingsWithoutAValidReadoutLeaveAnEmptyTable) {
    struct Case {
        const char* what;
        void (*set)(TAcqData&, TListModeTracks&);
    };
    const Case cases[] = {
        {"read mode 7", [](TAcqData& s, TListModeTracks&) { s.readout_mode = 7; }},
        {"fast kinetics read mode 1",
         [](TAcqData& s, TListModeTracks&) {
             s.mode = 4;
             s.FKReadMode = 1;
         }},
        {"more random tracks than held",
         [](TAcqData& s, TListModeTracks&) {
             s.readout_mode = 2;
             s.RandomTrack.Tracks = {{1, 20, 512, 10, 1, 1}};
             // One more than the list holds; following the count would read past its end.
             s.RandomTrack.noTracks = 2;
         }},
        {"negative random track count",
         [](TAcqData& s, TListModeTracks&) {
             s.readout_mode = 2;
             s.RandomTrack.noTracks = -1;
         }},
        {"list mode count 31",
         [](TAcqData& s, TListModeTracks& list) {
             s.readout_mode = 5;
             list.mCount = 31;
         }},
        {"list mode count -1",
         [](TAcqData& s, TListModeTracks& list) {
             s.readout_mode = 5;
             list.mCount = -1;
         }},
        {"negative read-mode-6 count",
         [](TAcqData& s, TListModeTracks&) {
             s.readout_mode = 6;
             s.mReadMode6Tracks.mTrackCount = -2;
         }},
        {"image binning 0", [](TAcqData& s, TListModeTracks&) { s.FullImageHBin = 0; }},
        {"multi-track count 0",
         [](TAcqData& s, TListModeTracks&) {
             s.readout_mode = 1;
             s.multitrack_tracks = 0;
         }},
    };
    for (const Case& c : cases) {
        TAcqData settings;
        TListModeTracks list;
        // A good table is built first, so the empty one checked below must come from the refused
        // rebuild clearing it.
        ASSERT_EQ(RebuildReadoutRegions(settings, list), 20002u);
        ASSERT_EQ(settings.no_subimages, 1);
        c.set(settings, list);
        EXPECT_EQ(RebuildReadoutRegions(settings, list), 20066u) << c.what;
        EXPECT_TRUE(settings.sub_images.empty()) << c.what;
        EXPECT_EQ(settings.no_subimages, 0) << c.what;
    }
}

TEST_F(ReadoutRegionsTest, CurrentSlotUsesItsOwnSettingsAndList) {
    // The overload without arguments works on the current slot, which has no settings record yet.
    EXPECT_EQ(RebuildReadoutRegions(), 20075u) << "no settings record";
    gSlotAcqData[2] = std::make_unique<TAcqData>();
    gSlotAcqData[2]->readout_mode = 5;
    // The same slot number is used for settings, list and current slot; the top row 7 checked
    // below comes from this entry.
    gSlotListModeTracks[2].mTracks[0] = {1, 7, 10, 3, 1, 1};
    gSlotListModeTracks[2].mCount = 1;
    gCurrentSlot.store(2);
    EXPECT_EQ(RebuildReadoutRegions(), 20002u);
    EXPECT_EQ(gSlotAcqData[2]->no_subimages, 1);
    EXPECT_EQ(gSlotAcqData[2]->sub_images.at(0).top, 7);
    // This fixture has no TearDown, so the global tables are reset by hand. The checks above are
    // EXPECTs, which do not leave the test early and skip this.
    gSlotListModeTracks[2] = {};
    OrvelTest::ClearApiSlotTables();
}
