// The simulated head's reading of the region readout sequence: the area and binning a frame is
// read with, and the readout, clear and keep-clean times from the shift times of command 7.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "settings/RegionReadout.h"
#include "sim/head/ReadoutSequence.h"

namespace {

using OrvelSim::AcquisitionParameters;
using OrvelSim::ImageGeometryBlock;
using OrvelSim::SummariseReadoutSequence;

// 512 x 512 sensor, 2 bottom and 3 top dummy rows, 8 dummy columns on each side.
const TRegionReadoutGeometry kGeometry{512, 512, 3, 2, 8, 8};
const ImageGeometryBlock kBlock{{2, 512, 3, 8, 512, 8}};

std::vector<uint32_t> Sequence(const TTrackArea& area, int32_t readMode) {
    std::vector<uint32_t> words(kRegionReadoutBufferWords);
    const uint32_t count =
        BuildRegionReadoutSequence(kGeometry, std::span(&area, 1), readMode, words, 3);
    words.resize(count);
    return words;
}

struct AreaCase {
    TTrackArea area;  // left, top, right, bottom, vertical bin, horizontal bin
    int32_t readMode;
    OrvelSim::FrameGeometry expected;  // left, right, bottom, top, horizontal, vertical bin
};

TEST(ReadoutSequence, AreaAndBinningAreThoseTheHostAskedFor) {
    const AreaCase cases[] = {
        {{101, 128, 356, 1, 4, 2}, 4, {101, 356, 1, 128, 2, 4}},
        {{1, 512, 512, 1, 1, 1}, 4, {1, 512, 1, 512, 1, 1}},
        {{17, 300, 48, 201, 10, 4}, 4, {17, 48, 201, 300, 4, 10}},
        // Full vertical binning: every sensor row into one output row.
        {{1, 512, 512, 1, 512, 2}, 0, {1, 512, 1, 512, 2, 512}},
    };
    for (const AreaCase& c : cases) {
        const auto words = Sequence(c.area, c.readMode);
        ASSERT_FALSE(words.empty());
        const auto summary = SummariseReadoutSequence(words, kBlock, nullptr);
        ASSERT_TRUE(summary.has_value()) << c.area.left << "," << c.area.bottom;
        const auto& a = summary->area;
        EXPECT_EQ((std::array{a.left, a.right, a.bottom, a.top, a.horizontalBin, a.verticalBin}),
                  (std::array{c.expected.left, c.expected.right, c.expected.bottom, c.expected.top,
                              c.expected.horizontalBin, c.expected.verticalBin}))
            << c.area.left << "," << c.area.bottom;
        EXPECT_EQ(summary->pixels, a.Pixels());
    }
}

TEST(ReadoutSequence, TimesFollowTheShiftTimesOfTheBlock) {
    AcquisitionParameters parameters;
    parameters.words[11] = 2;  // dummy row
    parameters.words[12] = 3;  // data row
    parameters.words[13] = 5;  // settle
    parameters.words[14] = 7;  // first dummy pixel
    parameters.words[15] = 1;  // data pixel
    // Rows 11-12 binned 2, columns 5-8 binned 2: dump 2 + 10 rows, then one output row.
    const auto words = Sequence({5, 12, 8, 11, 2, 2}, 4);
    const auto summary = SummariseReadoutSequence(words, kBlock, &parameters);
    ASSERT_TRUE(summary.has_value());
    const double dump = 12 * 2 + 5 + (7 + (520 - 1) * 1);
    const double row = 2 * 3 + 5 + (8 + 4) * 1 + 2 * (2 * 1) + (7 + (528 - 16 - 1) * 1);
    EXPECT_DOUBLE_EQ(summary->readoutMicroseconds, dump + row);
    EXPECT_DOUBLE_EQ(summary->clearMicroseconds, (512 + 2) * 2);
    EXPECT_DOUBLE_EQ(summary->keepCleanMicroseconds, (512 + 2) * 2 + 7 + 527 * 1 + 5);
}

TEST(ReadoutSequence, SequencesThatReadNothingOrRunOffAreRefused) {
    const auto whole = Sequence({1, 16, 32, 1, 1, 1}, 4);
    const std::vector<uint32_t> endOnly{kRegionReadoutEndOfList};
    EXPECT_FALSE(SummariseReadoutSequence(endOnly, kBlock, nullptr).has_value());
    EXPECT_FALSE(SummariseReadoutSequence(std::span(whole).first(whole.size() - 1), kBlock, nullptr)
                     .has_value());
    EXPECT_FALSE(SummariseReadoutSequence({}, kBlock, nullptr).has_value());
    // A geometry narrower than the area read.
    const ImageGeometryBlock narrow{{2, 512, 3, 8, 16, 8}};
    EXPECT_FALSE(SummariseReadoutSequence(whole, narrow, nullptr).has_value());
}

}  // namespace
