/*
 * Checks the word list that describes how a sensor is read out region by region. A block consists
 * of rows to skip, a repeat count and a vertical binning, then a skip, an output pixel count and a
 * horizontal binning for each region in the row, and last the pixels left in the row, marked with
 * the end-of-row flag. The list closes with the remaining rows and the end-of-list flag.
 * BuildRegionReadoutSequence writes into a caller's buffer and returns the number of words, 0 for
 * a refusal; RegionReadoutSequence returns a vector of the needed size, empty for a refusal.
 */
#include "settings/RegionReadout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The flags share a word with a count, as in 8 | kRow, so a count may not exceed 0x7FFF.
constexpr uint32_t kRow = kRegionReadoutEndOfRow;
constexpr uint32_t kEnd = kRegionReadoutEndOfList;

// left, top, right, bottom, vertical_bin, horizontal_bin
TTrackArea Region(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t verticalBin,
                  int32_t horizontalBin) {
    // Rows and columns count from 1 and both ends are included. Top is the higher row number:
    // Region(1, 19, 512, 10, 10, 1) covers rows 10 to 19.
    return {left, top, right, bottom, verticalBin, horizontalBin};
}

TRegionReadoutGeometry Sensor(int32_t columns, int32_t rows, int32_t leading = 8,
                              int32_t trailing = 8, int32_t topDummy = 0, int32_t bottomDummy = 0) {
    // The order differs from that of the parameters: the geometry wants the dummy rows before the
    // leading and trailing pixels.
    return {columns, rows, topDummy, bottomDummy, leading, trailing};
}

std::vector<uint32_t> Build(const TRegionReadoutGeometry& geometry,
                            const std::vector<TTrackArea>& regions, int32_t readMode = 4,
                            int32_t acquisitionMode = 1) {
    std::vector<uint32_t> buffer(kRegionReadoutBufferWords, 0xDEADBEEF);
    const uint32_t words =
        BuildRegionReadoutSequence(geometry, regions, readMode, buffer, acquisitionMode);
    // Cut to the returned count, so a refusal comes out as an empty vector and a comparison covers
    // exactly the words reported as written.
    buffer.resize(words);
    return buffer;
}

}  // namespace

TEST(RegionReadout, FullSensorImageBinnedTwoByTwoIsOneBlock) {
    const auto words = Build(Sensor(512, 512), {Region(1, 512, 512, 1, 2, 2)});
    // No rows to skip, then 512 / 2 = 256 repeats of two binned rows. Across the row come 8
    // leading pixels, 512 / 2 = 256 outputs of two columns and 8 trailing pixels.
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 256, 2, 8, 256, 2, 8 | kRow, 0 | kEnd}));
}

TEST(RegionReadout, TracksApartAreSeparatedByTheDumpedRows) {
    const auto words = Build(Sensor(512, 512, 8, 8, 3, 0),
                             {Region(1, 19, 512, 10, 10, 1), Region(1, 39, 512, 30, 10, 1)});
    // Each track is 10 rows binned into one, hence a repeat of 1 with binning 10. The dummy rows
    // at the top are added to the last skip.
    EXPECT_EQ(words, (std::vector<uint32_t>{9,                           // rows 1-9
                                            1, 10, 8, 512, 1, 8 | kRow,  // rows 10-19
                                            10,                          // rows 20-29
                                            1, 10, 8, 512, 1, 8 | kRow,  // rows 30-39
                                            (473 + 3) | kEnd}));         // rows 40-512, top
}

TEST(RegionReadout, BottomDummyRowsOpenTheFirstSkip) {
    const auto words = Build(Sensor(100, 20, 0, 0, 0, 5), {Region(1, 20, 100, 11, 5, 1)});
    // Five dummy rows and rows 1 to 10 are skipped together. Rows 11 to 20 then make two repeats
    // of five.
    EXPECT_EQ(words, (std::vector<uint32_t>{5 + 10, 2, 5, 0, 100, 1, 0 | kRow, 0 | kEnd}));
}

TEST(RegionReadout, SideBySideRegionsShareBlocksUntilTheShorterEnds) {
    // The right region comes first in the array and ends lower; the row is ordered left to
    // right, and the rows where only the left one remains form a block of their own.
    const std::vector<TTrackArea> regions{Region(201, 10, 300, 1, 1, 2),
                                          Region(1, 20, 100, 1, 1, 1)};
    const auto words = Build(Sensor(400, 30, 4, 6), regions);
    // Between the regions lie columns 101 to 200, a skip of 100. The right one gives 100 / 2 = 50
    // outputs, and 400 - 300 + 6 = 106 pixels end the row. Once it has ended, the rest of the row
    // after column 100 is 300 + 6 = 306.
    EXPECT_EQ(words,
              (std::vector<uint32_t>{0,                                         // no dump
                                     10, 1, 4, 100, 1, 100, 50, 2, 106 | kRow,  // rows 1-10: both
                                     0,                                         // adjacent block
                                     10, 1, 4, 100, 1, 306 | kRow,  // rows 11-20: left only
                                     10 | kEnd}));                  // rows 21-30
}

TEST(RegionReadout, UnsortedRegionIsNotSeenBelowAnEarlierHigherOne) {
    const std::vector<TTrackArea> regions{Region(1, 60, 100, 50, 1, 1),
                                          Region(1, 20, 100, 10, 1, 1)};
    // Rows 10 to 20 vanish in the opening skip of 49 and the second region yields no block. For
    // both to be read, the lower region must come first in the array.
    const auto words = Build(Sensor(100, 100, 0, 0), regions);
    EXPECT_EQ(words, (std::vector<uint32_t>{49, 11, 1, 0, 100, 1, 0 | kRow, 40 | kEnd}));
}

TEST(RegionReadout, FullVerticalBinningIsEightWordsOutsideTheFrameTransferModes) {
    const TRegionReadoutGeometry geometry = Sensor(512, 512, 8, 8, 3, 2);
    const std::vector<TTrackArea> regions{Region(1, 512, 512, 1, 512, 2)};
    // In read mode 0 the whole height goes into one binning, dummy rows included: 2 + 3 + 512 =
    // 517. In acquisition modes 6 and 7 the dummy rows are skipped instead, 2 before and 3 after
    // the 512 binned rows.
    const std::vector<uint32_t> eightWords{0, 1, 2 + 3 + 512, 8, 256, 2, 8 | kRow, kEnd};
    const std::vector<uint32_t> rowByRow{2, 1, 512, 8, 256, 2, 8 | kRow, 3 | kEnd};

    EXPECT_EQ(Build(geometry, regions, 0, 1), eightWords);
    EXPECT_EQ(Build(geometry, regions, 0, 3), eightWords);
    EXPECT_EQ(Build(geometry, regions, 0, 6), rowByRow);
    EXPECT_EQ(Build(geometry, regions, 0, 7), rowByRow);
}

TEST(RegionReadout, NoRegionsWritesNothing) {
    std::vector<uint32_t> buffer(8, 0xDEADBEEF);
    EXPECT_EQ(BuildRegionReadoutSequence(Sensor(512, 512), {}, 4, buffer, 1), 0u);
    // Unlike a refusal, which also returns 0, an empty region list does not even put the end flag
    // into the first word.
    EXPECT_EQ(buffer, std::vector<uint32_t>(8, 0xDEADBEEF));
}

TEST(RegionReadout, DescriptionThatJustFitsIsWrittenWhole) {
    std::vector<uint32_t> buffer(8);
    const std::vector<TTrackArea> regions{Region(1, 512, 512, 1, 2, 2)};
    EXPECT_EQ(BuildRegionReadoutSequence(Sensor(512, 512), regions, 4, buffer, 1), 8u);
}

TEST(RegionReadout, DescriptionLongerThanTheBufferIsRefusedWithoutOverrun) {
    // One word short, inside a larger array whose last word must stay untouched.
    std::vector<uint32_t> storage(8, 0xDEADBEEF);
    const std::vector<TTrackArea> regions{Region(1, 512, 512, 1, 2, 2)};
    // The span ends one word before the storage does, so a write past it would change storage[7].
    const std::span<uint32_t> buffer(storage.data(), 7);
    EXPECT_EQ(BuildRegionReadoutSequence(Sensor(512, 512), regions, 4, buffer, 1), 0u);
    EXPECT_EQ(storage[0], kEnd);  // a reader walking the buffer stops at once
    EXPECT_EQ(storage[7], 0xDEADBEEFu);
}

TEST(RegionReadout, ManyDistinctRowsBeyondTheFullBufferAreRefused) {
    // A staircase of one-row regions, each row different: 7 words per row, far beyond 16384.
    std::vector<TTrackArea> regions;
    for (int32_t row = 1; row <= 4000; ++row) {
        // Left alternates between 2 and 1, so no two neighbouring rows are alike and they cannot
        // be merged into one block. 4000 rows of 7 words need 28000 words.
        const int32_t left = 1 + (row % 2);
        regions.push_back(Region(left, row, left + 10, row, 1, 1));
    }
    std::vector<uint32_t> storage(kRegionReadoutBufferWords + 1, 0xDEADBEEF);
    const std::span<uint32_t> buffer(storage.data(), kRegionReadoutBufferWords);
    EXPECT_EQ(BuildRegionReadoutSequence(Sensor(100, 4000), regions, 4, buffer, 1), 0u);
    EXPECT_EQ(storage.front(), kEnd);
    EXPECT_EQ(storage.back(), 0xDEADBEEFu);
}

struct TRefusedCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    std::string name;
    TRegionReadoutGeometry geometry;
    std::vector<TTrackArea> regions;
    int32_t readMode;
};

class RegionReadoutRefusal : public testing::TestWithParam<TRefusedCase> {};

// Both entry points must refuse the same input: the buffer starts with the end flag and the vector
// is empty.
TEST_P(RegionReadoutRefusal, IsRefusedWithAnEmptyDescription) {
    const TRefusedCase& refused = GetParam();
    std::vector<uint32_t> buffer(kRegionReadoutBufferWords, 0xDEADBEEF);
    EXPECT_EQ(
        BuildRegionReadoutSequence(refused.geometry, refused.regions, refused.readMode, buffer, 1),
        0u);
    EXPECT_EQ(buffer.front(), kEnd);
    EXPECT_TRUE(
        RegionReadoutSequence(refused.geometry, refused.regions, refused.readMode, 1).empty());
}

// Counts that decide some of the cases: a region starting at row 32769 needs a skip of 32768, one
// above 0x7FFF; the final skip is 40000 - 1 + 100 = 40099; full vertical binning would cover 32000
// + 800 = 32800 rows. On the negative side, a right edge at 120 leaves 100 - 120 + 8 = -12 pixels,
// and the overlapping regions have a gap of 40 - 50 - 1 = -11.
INSTANTIATE_TEST_SUITE_P(
    RegionReadout, RegionReadoutRefusal,
    testing::Values(
        // Counts that would reach the flag bits.
        TRefusedCase{
            "FirstSkipOf32768Rows", Sensor(100, 40000), {Region(1, 32769, 100, 32769, 1, 1)}, 4},
        TRefusedCase{"RepeatOf32768Rows", Sensor(100, 40000), {Region(1, 32768, 100, 1, 1, 1)}, 4},
        TRefusedCase{
            "FinalSkipOver0x7FFF", Sensor(100, 40000, 8, 8, 100), {Region(1, 1, 100, 1, 1, 1)}, 4},
        TRefusedCase{
            "OutputPixelsOver0x7FFF", Sensor(40000, 10, 0, 0), {Region(1, 10, 32768, 1, 1, 1)}, 4},
        TRefusedCase{"FullVerticalBinningOfTooManyRows",
                     Sensor(100, 32000, 8, 8, 400, 400),
                     {Region(1, 32000, 100, 1, 1, 1)},
                     0},
        // Negative counts, which would carry flag bits once cut to 16 bits.
        TRefusedCase{
            "RegionBeyondTheEndOfTheRow", Sensor(100, 10, 8, 8), {Region(1, 10, 120, 1, 1, 1)}, 4},
        TRefusedCase{"OverlappingRegionsInARow",
                     Sensor(100, 10),
                     {Region(1, 10, 50, 1, 1, 1), Region(40, 10, 90, 1, 1, 1)},
                     4},
        TRefusedCase{"ColumnZeroWithoutLeadingPixels",
                     Sensor(100, 10, 0, 0),
                     {Region(0, 10, 50, 1, 1, 1)},
                     4},
        TRefusedCase{"RightColumnLeftOfLeft", Sensor(100, 10), {Region(50, 10, 40, 1, 1, 1)}, 4},
        // Binnings that would hang the row walk or divide by zero.
        TRefusedCase{"VerticalBinningZero", Sensor(100, 10), {Region(1, 10, 100, 1, 0, 1)}, 4},
        TRefusedCase{"VerticalBinningNegative", Sensor(100, 10), {Region(1, 10, 100, 1, -2, 1)}, 4},
        TRefusedCase{"HorizontalBinningZero", Sensor(100, 10), {Region(1, 10, 100, 1, 1, 0)}, 4},
        TRefusedCase{"FullVerticalBinningHorizontalBinningZero",
                     Sensor(100, 10),
                     {Region(1, 10, 100, 1, 10, 0)},
                     0},
        // Geometry outside 16 bits.
        TRefusedCase{
            "NegativeLeadingPixels", Sensor(100, 10, -1, 8), {Region(1, 10, 100, 1, 1, 1)}, 4},
        TRefusedCase{"RowsBeyond16Bits", Sensor(100, 65536), {Region(1, 10, 100, 1, 1, 1)}, 4}),
    [](const testing::TestParamInfo<TRefusedCase>& info) { return info.param.name; });

TEST(RegionReadout, CountsUpTo0x7FFFAreAccepted) {
    EXPECT_EQ(Build(Sensor(100, 40000), {Region(1, 32768, 100, 32768, 1, 1)}),
              (std::vector<uint32_t>{0x7FFF, 1, 1, 8, 100, 1, 8 | kRow, (40000 - 32768) | kEnd}));
    // Read mode 0 ignores the region's vertical binning of 1 and bins all 32767 rows, the largest
    // count accepted.
    EXPECT_EQ(Build(Sensor(100, 32767, 8, 8, 0, 0), {Region(1, 32767, 100, 1, 1, 1)}, 0),
              (std::vector<uint32_t>{0, 1, 0x7FFF, 8, 100, 1, 8 | kRow, kEnd}));
}

// The sized description is the one a full buffer holds, whether it is short or runs to thousands
// of words; one beyond the full buffer is refused as there.
TEST(RegionReadout, SizedDescriptionIsWhatAFullBufferHolds) {
    const auto staircase = [](int32_t rows) {
        std::vector<TTrackArea> regions;
        for (int32_t row = 1; row <= rows; ++row) {
            const int32_t left = 1 + (row % 2);
            regions.push_back(Region(left, row, left + 10, row, 1, 1));
        }
        return regions;
    };
    const std::vector<std::vector<TTrackArea>> cases{
        {Region(1, 512, 512, 1, 2, 2)},
        {Region(1, 19, 512, 10, 10, 1), Region(1, 39, 512, 30, 10, 1)},
        staircase(1000),
    };
    for (const auto& regions : cases) {
        const std::vector<uint32_t> full = Build(Sensor(512, 4000), regions);
        // Without this, two refusals would compare as equal and the case would prove nothing.
        ASSERT_FALSE(full.empty());
        EXPECT_EQ(RegionReadoutSequence(Sensor(512, 4000), regions, 4, 1), full)
            << regions.size() << " regions";
    }
    // 1000 steps take 7 words each plus the closing word, 7001 in all, which still fits the full
    // buffer; 4000 steps do not.
    EXPECT_GT(Build(Sensor(512, 4000), staircase(1000)).size(), 1000u);
    EXPECT_TRUE(RegionReadoutSequence(Sensor(512, 4000), staircase(4000), 4, 1).empty());
    EXPECT_TRUE(RegionReadoutSequence(Sensor(512, 4000), {}, 4, 1).empty());
}
