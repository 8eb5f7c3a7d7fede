// The readout track builders: the worked cases of each read mode as tables, and the counts and
// binnings outside their domain.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "pattern/TrackBuilders.h"

namespace {

// Rows 1..100 over columns 1..1000.
const TImageArea kArea(1, 100, 1000, 1);

// Only the rows of a track, so that a table can state bottom and top while columns and binnings
// are checked separately.
struct TTrackBottomTop {
    int32_t bottom;
    int32_t top;
};

std::vector<TTrackBottomTop> RowsOf(const std::vector<TTrackArea>& tracks) {
    std::vector<TTrackBottomTop> rows;
    for (const TTrackArea& track : tracks) {
        rows.push_back({track.bottom, track.top});
    }
    return rows;
}

// EXPECT_EQ on two vectors compares their elements with this operator. It must stay in the
// struct's own namespace, because argument-dependent lookup finds it there.
bool operator==(const TTrackBottomTop& a, const TTrackBottomTop& b) {
    return a.bottom == b.bottom && a.top == b.top;
}

void PrintTo(const TTrackBottomTop& rows, std::ostream* out) {
    *out << rows.bottom << ".." << rows.top;
}

}  // namespace

// Free rows are shared out by integer division: 100 - 3 * 10 = 70 gives a gap of 23 and a rest of
// 1. The first track starts half a gap up, at 1 + 11 = 12, and the others follow at a pitch of 10
// + 23 = 33.
TEST(TrackBuilders, MultiTrackSpacesTracksEvenlyOrMergesThemWithoutGap) {
    struct Case {
        const char* what;
        int32_t height;
        int32_t count;
        int32_t offset;
        std::vector<TTrackBottomTop> rows;
        int32_t fitting;
    };
    // In the last case 3 * 40 = 120 rows exceed the 100 there are, so the gap is -6 with a rest of
    // -2. The start is 1 - 3 - 1 = -3 and the pitch 34, which makes rows 31..36 part of two
    // tracks. Rows are not clamped to the area.
    const Case cases[] = {
        {"gap 23, rest 1", 10, 3, 0, {{12, 21}, {45, 54}, {78, 87}}, 3},
        {"moved up by the offset", 10, 3, 5, {{17, 26}, {50, 59}, {83, 92}}, 3},
        {"no gap: one track of all rows", 10, 10, 0, {{1, 100}}, 1},
        {"tracks taller than the area overlap", 40, 3, 0, {{-3, 36}, {31, 70}, {65, 104}}, 3},
    };
    for (const Case& c : cases) {
        const std::vector<TTrackArea> tracks =
            BuildTrackList(1, c.height, c.count, c.offset, kArea, 3, 0, 0, 0, 0);
        EXPECT_EQ(RowsOf(tracks), c.rows) << c.what;
        // The count must agree with the list that is built, also where ten requested tracks merge
        // into one.
        EXPECT_EQ(GetFittingTrackCount(c.height, c.count, kArea), c.fitting) << c.what;
        EXPECT_EQ(static_cast<int32_t>(tracks.size()), c.fitting) << c.what;
        for (const TTrackArea& track : tracks) {
            EXPECT_EQ(track.left, 1) << c.what;
            EXPECT_EQ(track.right, 999) << c.what << ": whole bins of 3 from column 1";
            // The merged track spans 100 rows but keeps the requested height of 10 as its vertical
            // binning.
            EXPECT_EQ(track.vertical_bin, c.height) << c.what;
            EXPECT_EQ(track.horizontal_bin, 3) << c.what;
        }
    }
}

// Read mode 3 takes the centre row in the offset argument. The bottom is centre - (height - 1) / 2
// in integers, so an even height has its extra row above the centre: height 2 about row 100 gives
// 100..101.
TEST(TrackBuilders, SingleTrackAboutTheCentreRow) {
    struct Case {
        int32_t height;
        int32_t centre;
        TTrackBottomTop rows;
    };
    // The last case lies above the area's top row 100 and is still returned as asked.
    for (const Case& c :
         {Case{1, 100, {100, 100}}, Case{2, 100, {100, 101}}, Case{3, 100, {99, 101}},
          Case{5, 100, {98, 102}}, Case{1, 256, {256, 256}}}) {
        const std::vector<TTrackArea> tracks =
            BuildTrackList(3, c.height, 1, c.centre, kArea, 1, 0, 0, 0, 0);
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(RowsOf(tracks)[0], c.rows) << "height " << c.height;
        EXPECT_EQ(tracks[0].vertical_bin, c.height);
    }
}

// The right column number itself is rounded down to a multiple of the binning, 1000 / 3 * 3 = 999,
// whatever the left column is. The area starting at column 5 therefore ends at 999 too.
TEST(TrackBuilders, FullVerticalBinningTruncatesTheRightColumnToWholeBins) {
    const TImageArea cropped(5, 100, 1000, 1);
    for (const TImageArea& area : {kArea, cropped}) {
        // Height 7, count 9 and offset 11 must leave no trace in read mode 0, which reads the
        // area's full height as one track.
        const std::vector<TTrackArea> tracks = BuildTrackList(0, 7, 9, 11, area, 3, 0, 0, 0, 0);
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].left, area.left);
        EXPECT_EQ(tracks[0].right, 999);
        EXPECT_EQ(tracks[0].bottom, 1);
        EXPECT_EQ(tracks[0].top, 100);
        EXPECT_EQ(tracks[0].vertical_bin, 100) << "the whole height";
    }
    const TImageArea wide(1, 256, 1024, 1);
    EXPECT_EQ(BuildTrackList(0, 0, 1, 0, wide, 3, 0, 0, 0, 0)[0].right, 1023);
}

TEST(TrackBuilders, ImageKeepsWholeBinsAndFallsBackToTheArea) {
    struct Case {
        const char* what;
        int32_t left, right, bottom, top, binning;
        TTrackArea expected;
    };
    // Custom bounds are cut by their size, not by their end: columns 10..20 are 11 wide, which
    // holds two bins of 4, so the track ends at 10 + 8 - 1 = 17. A start of 0 or inverted rows
    // discards the custom bounds as a whole, including those that were valid.
    const Case cases[] = {
        {"custom bounds", 10, 20, 1, 10, 4, {10, 8, 17, 1, 4, 4}},
        {"all bounds 0: the area", 0, 0, 0, 0, 3, {1, 99, 999, 1, 3, 3}},
        {"start 0: the area", 0, 500, 1, 50, 1, {1, 100, 1000, 1, 1, 1}},
        {"inverted rows: the area", 1, 10, 20, 10, 1, {1, 100, 1000, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Read mode 4 takes the vertical binning in the height argument, so both binnings come
        // from the same number here.
        const std::vector<TTrackArea> tracks =
            BuildTrackList(4, c.binning, 1, 0, kArea, c.binning, c.left, c.right, c.bottom, c.top);
        ASSERT_EQ(tracks.size(), 1u) << c.what;
        const TTrackArea& t = tracks[0];
        EXPECT_EQ((std::vector<int32_t>{t.left, t.top, t.right, t.bottom, t.vertical_bin,
                                        t.horizontal_bin}),
                  (std::vector<int32_t>{c.expected.left, c.expected.top, c.expected.right,
                                        c.expected.bottom, c.expected.vertical_bin,
                                        c.expected.horizontal_bin}))
            << c.what;
    }
}

// The window starts one row above the offset, 5 + 1 = 6, and ends at 5 + 20 = 25. Read mode 0 bins
// the whole window height, while read mode 4 takes the vertical binning passed last.
TEST(TrackBuilders, FastKineticsWindowOfReadModesZeroAndFourOnly) {
    const auto fvb = BuildAreaTrack(0, 20, 99, 5, kArea, 2, 4);
    ASSERT_TRUE(fvb.has_value());
    EXPECT_EQ(fvb->bottom, 6);
    EXPECT_EQ(fvb->top, 25);
    EXPECT_EQ(fvb->right, 1000);
    EXPECT_EQ(fvb->vertical_bin, 20);
    EXPECT_EQ(fvb->horizontal_bin, 2);
    const auto image = BuildAreaTrack(4, 20, 99, 5, kArea, 2, 4);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->vertical_bin, 4);
    for (const int32_t readMode : {1, 2, 3, 5, -1}) {
        EXPECT_FALSE(BuildAreaTrack(readMode, 20, 1, 0, kArea, 1, 1).has_value()) << readMode;
    }
}

TEST(TrackBuilders, ModesWithoutTracksAndValuesOutsideTheDomainGiveNone) {
    EXPECT_TRUE(BuildTrackList(2, 1, 1, 0, kArea, 1, 0, 0, 0, 0).empty());
    EXPECT_TRUE(BuildTrackList(5, 1, 1, 0, kArea, 1, 0, 0, 0, 0).empty());
    EXPECT_TRUE(BuildTrackList(-1, 1, 1, 0, kArea, 1, 0, 0, 0, 0).empty());
    // Binnings and counts below 1 would divide by zero or make no sense.
    for (const int32_t readMode : {0, 1, 3, 4}) {
        EXPECT_TRUE(BuildTrackList(readMode, 1, 1, 0, kArea, 0, 0, 0, 0, 0).empty()) << readMode;
    }
    EXPECT_TRUE(BuildTrackList(1, 10, 0, 0, kArea, 1, 0, 0, 0, 0).empty());
    EXPECT_TRUE(BuildTrackList(1, 10, -3, 0, kArea, 1, 0, 0, 0, 0).empty());
    // In read mode 4 the height is the vertical binning, so 0 is refused like a horizontal binning
    // of 0.
    EXPECT_TRUE(BuildTrackList(4, 0, 1, 0, kArea, 1, 0, 0, 0, 0).empty());
    EXPECT_EQ(GetFittingTrackCount(10, 0, kArea), 0);
    // Sizes in 64 bits: a height times count beyond the int range is no gap of 0.
    EXPECT_EQ(GetFittingTrackCount(INT_MAX, 3, kArea), 3);
}

// Each track starts height plus gap, 4 + 2 = 6 rows, after the one before, and the first starts at
// offset + 1 = 11. The right column stays 500 although columns 5..500 are not a whole number of
// bins of 3.
TEST(TrackBuilders, SpacedTracksAreSeparatedByTheGap) {
    const std::vector<TTrackArea> tracks = BuildSpacedTrackList(4, 3, 2, 3, 2, 10, 5, 500);
    EXPECT_EQ(RowsOf(tracks), (std::vector<TTrackBottomTop>{{11, 14}, {17, 20}, {23, 26}}));
    for (const TTrackArea& track : tracks) {
        EXPECT_EQ(track.left, 5);
        EXPECT_EQ(track.right, 500);
        EXPECT_EQ(track.vertical_bin, 2);
        EXPECT_EQ(track.horizontal_bin, 3);
    }
    EXPECT_TRUE(BuildSpacedTrackList(4, 0, 1, 1, 2, 0, 1, 10).empty());
    EXPECT_TRUE(BuildSpacedTrackList(4, -1, 1, 1, 2, 0, 1, 10).empty());
}
