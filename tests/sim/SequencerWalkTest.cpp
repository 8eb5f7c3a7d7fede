// The simulator's timing walk over a sequencer image: nested repeats multiply, words past a
// block's end are not run, runs off a program's area are flagged instead of read, and the runs
// of each pattern are counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "head/SequencerMemoryLayout.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SequencerWalk.h"

namespace {

using Image = std::vector<uint8_t>;

void PutPatternWord(Image& image, int32_t address, uint8_t timingCode, bool last) {
    image[static_cast<size_t>(address) * 6] = static_cast<uint8_t>(timingCode | (last ? 0x10 : 0));
}

void PutLoopWord(Image& image, int32_t level, int32_t line, uint8_t a, uint8_t b, uint16_t c) {
    const uint32_t offset =
        SequencerMemory::AreaOf(level + 1).offset + 4u * static_cast<uint32_t>(line);
    image[offset] = a;
    image[offset + 1] = b;
    image[offset + 2] = static_cast<uint8_t>(c & 0xFF);
    image[offset + 3] = static_cast<uint8_t>(c >> 8);
}

// One-word patterns at 0 and 300; level 0, line 0: pattern 0 four times, then pattern 300 once as
// the block's end.
Image FourThenOne() {
    Image image(SequencerMemory::kImageSize, 0);
    PutPatternWord(image, 0, 0, true);
    PutPatternWord(image, 300, 0, true);
    PutLoopWord(image, 0, 0, 0, 0x00, 3);
    PutLoopWord(image, 0, 1, 44, 0x01 | 0x02, 0);
    return image;
}

}  // namespace

TEST(SequencerWalk, RepeatsOfNestedBlocksMultiplyTheirPatternsClocks) {
    Image image(SequencerMemory::kImageSize, 0);
    // Pattern at 0: codes 3 and 0 (5 + 1 clocks); pattern at 300: code 15 (1793 clocks).
    PutPatternWord(image, 0, 3, false);
    PutPatternWord(image, 1, 0, true);
    PutPatternWord(image, 300, 15, true);
    // Level 0, line 0: pattern 0 run 4 times; line 1: pattern 300 (256 + 44) once, block end.
    PutLoopWord(image, 0, 0, 0, 0x00, 3);
    PutLoopWord(image, 0, 1, 44, 0x01 | 0x02, 0);
    // A stray word after the block end is never run.
    PutLoopWord(image, 0, 2, 0, 0x02, 1000);
    // Level 1, line 0: block at line 0 of level 0, 10 times, block end.
    PutLoopWord(image, 1, 0, 0x80, 0, 9);

    const OrvelSim::SequencerWalk walk(image);
    const auto block = walk.BlockClocks(0, 0);
    EXPECT_EQ(block.clocks, 4u * 6u + 1793u);
    EXPECT_FALSE(block.offArea);
    EXPECT_EQ(walk.BlockClocks(1, 0).clocks, 10u * (4u * 6u + 1793u));
    // The same walk counts the runs of each pattern.
    EXPECT_EQ(walk.PatternRuns(1, 0), (std::map<int32_t, uint64_t>{{0, 40}, {300, 10}}));
    EXPECT_TRUE(
        OrvelSim::SequencerWalk(Image(SequencerMemory::kImageSize, 0)).PatternRuns(0, 0).empty());
}

TEST(SequencerWalk, RunsOffAnAreaAreFlagged) {
    Image image(SequencerMemory::kImageSize, 0);
    // A block with no end word runs off level 0's 128 lines.
    EXPECT_TRUE(OrvelSim::SequencerWalk(image).BlockClocks(0, 0).offArea);
    // A pattern with no last word runs off the 512 pattern words.
    PutLoopWord(image, 0, 0, 0, 0x02, 0);
    EXPECT_TRUE(OrvelSim::SequencerWalk(image).BlockClocks(0, 0).offArea);
    // No level past the fifth.
    EXPECT_TRUE(OrvelSim::SequencerWalk(image).BlockClocks(5, 0).offArea);
}

TEST(SequencerWalk, SequenceKeepsTheOrderOfNestedBlocks) {
    using Run = OrvelSim::SequencerWalk::PatternRun;
    Image image = FourThenOne();
    // Level 0, line 3: pattern 0 twice.
    PutLoopWord(image, 0, 3, 0, 0x02, 1);
    // Level 1, line 0: block 0 ten times. Line 1: block 3 five times. Line 2: block 3, then
    // block 0 right after it.
    PutLoopWord(image, 1, 0, 0x80, 0, 9);
    PutLoopWord(image, 1, 1, 0x80 | 3, 0, 4);
    PutLoopWord(image, 1, 2, 3, 0, 0);
    PutLoopWord(image, 1, 3, 0x80, 0, 0);
    const OrvelSim::SequencerWalk walk(image);

    std::vector<Run> alternating;
    for (int i = 0; i < 10; ++i) {
        alternating.push_back({0, 4});
        alternating.push_back({300, 1});
    }
    EXPECT_EQ(walk.PatternSequence(1, 0), alternating);
    EXPECT_EQ(walk.PatternSequence(1, 1), (std::vector<Run>{{0, 10}})) << "one pattern multiplies";
    EXPECT_EQ(walk.PatternSequence(1, 2), (std::vector<Run>{{0, 6}, {300, 1}}))
        << "runs of one pattern across blocks merge";
    EXPECT_EQ(walk.PatternSequence(1, 0, 20).size(), 20u);
    EXPECT_TRUE(walk.PatternSequence(1, 0, 19).empty()) << "past the limit";
    EXPECT_TRUE(walk.PatternSequence(0, 5).empty()) << "off the area";
}

TEST(SequencerWalk, VisitRunsEachRepeatInOrderAndStopsWhenAsked) {
    using Run = OrvelSim::SequencerWalk::PatternRun;
    using End = OrvelSim::SequencerWalk::VisitEnd;
    Image image = FourThenOne();
    // Level 1 runs the block at level 0's line 0 three times; level 2 runs level 1 once. Levels 3
    // and 4 are empty.
    PutLoopWord(image, 1, 0, 0x80, 0, 2);
    PutLoopWord(image, 2, 0, 0x80, 0, 0);
    const OrvelSim::SequencerWalk walk(image);

    std::vector<Run> runs;
    EXPECT_EQ(walk.Visit(1, 0,
                         [&runs](const Run& run) {
                             runs.push_back(run);
                             return true;
                         }),
              End::completed);
    EXPECT_EQ(runs, (std::vector<Run>{{0, 4}, {300, 1}, {0, 4}, {300, 1}, {0, 4}, {300, 1}}));

    runs.clear();
    EXPECT_EQ(walk.Visit(1, 0,
                         [&runs](const Run& run) {
                             runs.push_back(run);
                             return runs.size() < 3;
                         }),
              End::stopped);
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(walk.Visit(0, 5, [](const Run&) { return true; }), End::offArea);

    EXPECT_EQ(walk.TopLevel(), 2) << "the highest level that runs without leaving its area";
    EXPECT_FALSE(OrvelSim::SequencerWalk(Image(SequencerMemory::kImageSize, 0)).TopLevel());
    EXPECT_EQ(walk.PatternWords(300), (std::vector<uint64_t>{uint64_t{0x10} << 40}));
    EXPECT_FALSE(walk.PatternWords(301).has_value()) << "no last word before the memory ends";
}

// A repeated block's runs after the first go to the repeat visitor, told how often each pattern
// runs in one run of the block: the walk goes on past the runs it takes, and walks the ones it
// leaves run by run.
TEST(SequencerWalk, RunsOfARepeatedBlockAfterTheFirstMayBeTakenAtOnce) {
    using Run = OrvelSim::SequencerWalk::PatternRun;
    using End = OrvelSim::SequencerWalk::VisitEnd;
    Image image = FourThenOne();
    // Level 0, line 2: pattern 300 alone. Level 1 runs the block at line 0 three times, then the
    // one at line 2 once.
    PutLoopWord(image, 0, 2, 44, 0x01 | 0x02, 0);
    PutLoopWord(image, 1, 0, 0, 0, 2);
    PutLoopWord(image, 1, 1, 0x80 | 2, 0, 0);
    const OrvelSim::SequencerWalk walk(image);

    for (const bool take : {true, false}) {
        std::vector<Run> runs;
        std::vector<std::pair<std::map<int32_t, uint64_t>, uint64_t>> offered;
        const End end = walk.Visit(
            1, 0,
            [&runs](const Run& run) {
                runs.push_back(run);
                return true;
            },
            [&](const std::map<int32_t, uint64_t>& runsPerPass, uint64_t passes) {
                offered.emplace_back(runsPerPass, passes);
                return take;
            });
        EXPECT_EQ(end, End::completed) << take;
        ASSERT_EQ(offered.size(), 1u) << "only the repeated word offers its runs";
        EXPECT_EQ(offered[0].first, (std::map<int32_t, uint64_t>{{0, 4}, {300, 1}}));
        EXPECT_EQ(offered[0].second, 2u) << "two runs follow the first";
        // The block's first run, then (unless its later runs were taken at once) its two others.
        const std::vector<Run> expected =
            take ? std::vector<Run>{{0, 4}, {300, 1}, {300, 1}}
                 : std::vector<Run>{{0, 4}, {300, 1}, {0, 4}, {300, 1}, {0, 4}, {300, 1}, {300, 1}};
        EXPECT_EQ(runs, expected) << take;
    }
}

// A program of full loops at every level whose patterns do nothing the head acts on: its clocks
// are counted, not walked (they pass the 64-bit range and stay there), and the frame reader finds
// no frame in it without following it repeat by repeat.
TEST(SequencerWalk, DeepLoopsOfFullCountsAreCountedAndNotFollowedForever) {
    Image image(SequencerMemory::kImageSize, 0);
    PutPatternWord(image, 0, 0, true);
    constexpr int32_t kLines = 128;
    for (int32_t line = 0; line < kLines; ++line) {
        const bool end = line + 1 == kLines;
        PutLoopWord(image, 0, line, 0, end ? 0x02 : 0x00, 0xFFFF);
        for (int32_t level = 1; level < 5; ++level) {
            PutLoopWord(image, level, line, end ? 0x80 : 0x00, 0, 0xFFFF);
        }
    }
    const OrvelSim::SequencerWalk walk(image);
    // 128 words of 65536 runs a level: 2^23 clocks at level 0, 2^46 at level 1.
    EXPECT_EQ(walk.BlockClocks(0, 0).clocks, uint64_t{1} << 23);
    EXPECT_EQ(walk.BlockClocks(1, 0).clocks, uint64_t{1} << 46);
    const auto whole = walk.BlockClocks(4, 0);
    EXPECT_EQ(whole.clocks, UINT64_MAX);
    EXPECT_FALSE(whole.offArea);
    EXPECT_EQ(walk.TopLevel(), 4);
    EXPECT_FALSE(OrvelSim::SequencerFrameReader::Read(walk, 512, 512));
}
