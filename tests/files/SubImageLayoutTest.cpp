// Sub-image layout: the areas of each read mode, whole binning blocks, evenly spread tracks,
// and no layout (rather than a division by zero or an overflowing bound) for unusable settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "files/SubImageLayout.h"

namespace {

// Calls CreateSubImageLayout with a read mode, a detector area and binning values, and compares
// the returned areas with rows and columns worked out by hand. RowsOf reduces the areas to pairs
// of bottom and top row, which gtest compares through the defaulted equality and prints through
// PrintTo. Unusable settings must come back as an empty vector, so the tests check the size before
// they index an area. The tests share no state and can run in any order.
struct Rows {
    int32_t bottom;
    int32_t top;
    bool operator==(const Rows&) const = default;
};

std::vector<Rows> RowsOf(const std::vector<TSubImageArea>& areas) {
    std::vector<Rows> rows;
    for (const TSubImageArea& area : areas) {
        rows.push_back({area.bottom, area.top});
    }
    return rows;
}

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Rows. A failed comparison then shows 41-60 instead of raw bytes.
void PrintTo(const Rows& rows, std::ostream* out) {
    *out << rows.bottom << "-" << rows.top;
}

TEST(SubImageLayout, HorizontalExtentIsCutToWholeBinningBlocks) {
    const TImageArea detector(1, 512, 1004, 1);
    struct Case {
        int32_t readMode;
        int32_t binning;
        int32_t right;
    };
    // 1004 columns at binning 3 hold 334 whole blocks, so the right edge drops to 1 + 334 * 3 - 1
    // = 1002, while binning 1 keeps 1004.
    for (const Case c : {Case{0, 3, 1002}, Case{1, 3, 1002}, Case{3, 3, 1002}, Case{0, 1, 1004},
                         Case{1, 1, 1004}, Case{3, 1, 1004}}) {
        const auto areas =
            CreateSubImageLayout(c.readMode, 20, 1, 100, detector, c.binning, 0, 0, 0, 0);
        ASSERT_FALSE(areas.empty()) << c.readMode;
        EXPECT_EQ(areas[0].left, 1);
        EXPECT_EQ(areas[0].right, c.right) << "mode " << c.readMode << " binning " << c.binning;
        EXPECT_EQ(areas[0].horizontal_bin, c.binning);
    }
    // Columns 5 and 6 are two pixels, and 2 / 3 gives zero blocks. The result is still one area,
    // of zero width, not an empty layout.
    const auto narrow = CreateSubImageLayout(0, 0, 1, 0, TImageArea(5, 10, 6, 1), 3, 0, 0, 0, 0);
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].right, 4);  // not one whole block: left - 1
}

TEST(SubImageLayout, FullVerticalBinningCoversAllRows) {
    const auto areas = CreateSubImageLayout(0, 0, 1, 0, TImageArea(1, 512, 512, 1), 1, 0, 0, 0, 0);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(RowsOf(areas), (std::vector<Rows>{{1, 512}}));
    // The height argument is 0 here, so the binning comes from the detector's 512 rows.
    EXPECT_EQ(areas[0].vertical_bin, 512);
}

TEST(SubImageLayout, MultiTrackSpreadsTracksEvenly) {
    struct Case {
        int32_t detectorTop;
        int32_t height;
        int32_t count;
        int32_t offset;
        std::vector<Rows> tracks;
    };
    // 400 rows for 4 tracks put the starts 100 rows apart, with 40 of the 80 spare rows below the
    // first track. An offset of 10 moves each track up by 10. 255 rows round down to 63 per track.
    // Five tracks of 102 use 510 of 512 rows, which leaves one row free at each end.
    const std::vector<Case> cases = {
        {400, 20, 4, 0, {{41, 60}, {141, 160}, {241, 260}, {341, 360}}},
        {400, 20, 4, 10, {{51, 70}, {151, 170}, {251, 270}, {351, 370}}},
        {255, 20, 4, 0, {{23, 42}, {86, 105}, {149, 168}, {212, 231}}},
        {512, 102, 5, 0, {{2, 511}}},  // no spacing: one area over all tracks
        {512, 512, 1, 0, {{1, 512}}},
    };
    for (const Case& c : cases) {
        const auto areas = CreateSubImageLayout(
            1, c.height, c.count, c.offset, TImageArea(1, c.detectorTop, 100, 1), 1, 0, 0, 0, 0);
        EXPECT_EQ(RowsOf(areas), c.tracks) << "rows " << c.detectorTop << " h " << c.height;
        for (const TSubImageArea& area : areas) {
            EXPECT_EQ(area.vertical_bin, c.height);
        }
    }
}

TEST(SubImageLayout, SingleTrackIsCentredOnItsRow) {
    const TImageArea detector(1, 512, 512, 1);
    // An odd height puts 10 rows on each side of row 300. An even one cannot be centred exactly
    // and has 9 rows below and 10 above.
    EXPECT_EQ(RowsOf(CreateSubImageLayout(3, 21, 1, 300, detector, 1, 0, 0, 0, 0)),
              (std::vector<Rows>{{290, 310}}));
    EXPECT_EQ(RowsOf(CreateSubImageLayout(3, 20, 1, 300, detector, 1, 0, 0, 0, 0)),
              (std::vector<Rows>{{291, 310}}));
}

TEST(SubImageLayout, ImageIsCutToWholeBlocksOrFallsBackToTheDetector) {
    const TImageArea detector(1, 512, 512, 1);
    // 99 rows at vertical binning 2 hold 49 whole blocks, so the top becomes 98; the 100 columns
    // already divide evenly.
    const auto image = CreateSubImageLayout(4, 2, 1, 0, detector, 2, 1, 100, 1, 99);
    ASSERT_EQ(image.size(), 1u);
    EXPECT_EQ(image[0].right, 100);
    EXPECT_EQ(image[0].top, 98);
    EXPECT_EQ(image[0].vertical_bin, 2);

    // Bottom row 0 lies outside the detector, and one bad bound discards the whole request: the
    // columns return to 512 as well.
    const auto whole = CreateSubImageLayout(4, 2, 1, 0, detector, 2, 1, 100, 0, 99);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(RowsOf(whole), (std::vector<Rows>{{1, 512}}));
    EXPECT_EQ(whole[0].right, 512);
}

TEST(SubImageLayout, GivesNoneForUnknownModesAndUnusableDivisors) {
    const TImageArea detector(1, 512, 512, 1);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* what;
        int32_t mode, height, count, offset, hbin;
    };
    // With 513 tracks on 512 rows the distance between tracks would round to 0. The kMax and kMin
    // cases would leave the int32_t range if the bounds were computed in 32 bits.
    for (const Case c :
         {Case{"random track", 2, 20, 1, 0, 1}, Case{"mode 5", 5, 20, 1, 0, 1},
          Case{"mode -1", -1, 20, 1, 0, 1}, Case{"horizontal binning 0", 0, 1, 1, 0, 0},
          Case{"negative horizontal binning", 3, 20, 1, 100, -2},
          Case{"track count 0", 1, 20, 0, 0, 1}, Case{"negative track count", 1, 20, -3, 0, 1},
          Case{"more tracks than rows", 1, 1, 513, 0, 1},
          Case{"tracks without rows", 1, 0, kMax, 0, 1},
          Case{"image vertical binning 0", 4, 0, 1, 0, 1},
          Case{"tracks past the 32-bit rows", 1, kMax, 2, kMax, 1},
          Case{"track offset past the 32-bit rows", 1, 20, 4, kMax, 1},
          Case{"centre far below", 3, kMax, 1, kMin, 1}}) {
        // The image bounds 1 to 10 are valid, so an empty result comes from the case's own values.
        EXPECT_TRUE(CreateSubImageLayout(c.mode, c.height, c.count, c.offset, detector, c.hbin, 1,
                                         10, 1, 10)
                        .empty())
            << c.what;
    }
}

TEST(SubImageLayout, SubImageRecordHasTagAndSixValues) {
    std::ostringstream out;
    out << TSubImageArea{1, 4, 3, 1, 1, 2};
    EXPECT_EQ(out.str(), "65538 1 4 3 1 1 2");
}

}  // namespace
