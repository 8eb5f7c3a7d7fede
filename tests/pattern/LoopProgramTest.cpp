// Loop-block programs: level-0 words (block end, skipped zero instructions, pattern addresses),
// level-m words (start lines, series-length words), line limits, and words out of range refused
// rather than clipped.
#include <gtest/gtest.h>

#include <bitset>
#include <fstream>
#include <string>
#include <vector>

#include "pattern/GeneratorWalk.h"
#include "pattern/MifImage.h"
#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "settings/AcqData.h"
#include "support/FileContents.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDirectory.h"

namespace {

// Builds one channel pattern between its name tags, each row holding 48 bits in six tab-separated
// groups. The fourth digit of the last row, bit 44, marks the pattern's end. The other bits are
// the same in each pattern, so the tests tell patterns apart by length and address, not by
// content.
std::string Pattern(const std::string& name, int rows) {
    std::string text = "<" + name + "><test pattern>\n";
    for (int row = 0; row < rows; ++row) {
        text += row == rows - 1 ? "00010000" : "00000000";
        text += "\t00000000\t00000000\t00000000\t00000000\t00000001\n";
    }
    return text + "<\\" + name + ">\n";
}

// "name repeat [control bits]" instructions of one block.
struct TInstr {
    // For level 0 this names a channel pattern, for a higher level a block of the level below.
    std::string name;
    // Kept as text because the repeat may be a number or a word such as SeriesLength, RTGAP or
    // NOID, which the generator resolves later.
    std::string repeat;
    // Binary digits with bit 0 at the right. A test may give more than eight: "001000000000" sets
    // bit 9.
    std::string control = "00000000";
};
// The order of the instructions matters: it fixes the block's line numbers, and from them the
// start lines that the level above refers to.
struct TBlockText {
    std::string name;
    std::vector<TInstr> instructions;
};
using TLevel = std::vector<TBlockText>;

// Writes a master file with a single entry, TEST. The position in the vector is the level, while
// the file's tags count from one, so levels[0] becomes LB1. Build then reads the entry back as
// master entry 0.
std::string Scheme(const std::vector<TLevel>& levels) {
    std::string text = "<TEST><loop program test>\n";
    for (size_t l = 0; l < levels.size(); ++l) {
        const std::string tag = "LB" + std::to_string(l + 1);
        text += "<" + tag + ">\n";
        for (const TBlockText& block : levels[l]) {
            text += "<" + block.name + ">\n";
            for (const TInstr& i : block.instructions) {
                // The control bits are followed by three further fields that stay zero in these
                // tests. An instruction with an empty repeat still gets its tabs, so a note or a
                // tag word reaches the parser as a line of the block.
                text += i.name + "\t" + i.repeat + "\t" + i.control + "\t00000000\t0\t0\n";
            }
            text += "<\\" + block.name + ">\n";
        }
        text += "<\\" + tag + ">\n";
    }
    return text + "<\\TEST>\n";
}

// Fills a block with copies of one instruction, to reach a given line count for the limit and
// start-line tests.
TBlockText Repeated(const std::string& name, const TInstr& instruction, int count) {
    return {name, std::vector<TInstr>(static_cast<size_t>(count), instruction)};
}

class LoopProgramTest : public ::testing::Test {
protected:
    LoopProgramTest() {
        // The stream is a temporary, so the file is closed and complete at the end of the
        // statement, before Build loads it.
        std::ofstream(mFolder / "detector.ini") << "[System]\nTryDir=1\n";
        // The lengths are chosen for the addresses they give: after P1 the next pattern lands at
        // 1, after BIG at 300, which needs a ninth address bit.
        std::ofstream(mFolder / "chan.txt")
            << Pattern("P1", 1) + Pattern("P2", 2) + Pattern("BIG", 300);
    }

    // Loads the scheme, places its main program and writes the loop programs.
    int32_t Build(const std::vector<TLevel>& levels) {
        // Starts again from an empty generator, so a test can call Build several times. Tests set
        // the acquisition mode and BuildSettings beforehand and rely on both outlasting Release
        // and Allocate.
        mGenerator.Release();
        mGenerator.Allocate(0);
        const std::string ini = (mFolder / "detector.ini").string();
        // Build returns a value, so it can't use the ASSERT macros, which need a void function. A
        // failed step is recorded and the build goes on.
        EXPECT_EQ(mGenerator.LoadChannelPatterns(0, (mFolder / "chan.txt").c_str(), ini.c_str()),
                  0);
        std::ofstream(mFolder / "master.txt") << Scheme(levels);
        EXPECT_EQ(mGenerator.LoadMasterFile((mFolder / "master.txt").c_str(), ini.c_str()), 0);
        for (const auto& loopBlock : mGenerator.GetMasterEntry(0)->GetLoopBlocks()) {
            // The generator gets TLoopBlock objects of its own; the ones in the master entry stay
            // where they are.
            mGenerator.GetLoopBlocks()->Add(std::make_unique<TLoopBlock>(*loopBlock));
        }
        // Has to come before the loop programs: the level-0 words hold the addresses at which this
        // step places the patterns. Without a main program BuildLoopPrograms returns 3, as
        // NoMainProgramNoLoops shows.
        EXPECT_EQ(mGenerator.WriteMainProgram(), 0);
        // The result is handed to the test unchecked, since many cases expect a refusal: 1 for a
        // limit, 2 for a missing name.
        return mGenerator.BuildLoopPrograms();
    }
    // Splits a level's text at its newlines. The end line "-1" counts as a line too, so the size
    // is the number of words plus one.
    std::vector<std::string> Lines(int32_t level) const {
        std::vector<std::string> lines;
        std::string text(mGenerator.GetLoopProgram(level));
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Declared before the generator, so the folder exists when the constructor writes its files
    // and is removed only after the generator is gone.
    OrvelTest::TempDirectory mFolder{"orvel-loops-"};
    TPatternGenerator mGenerator;
};

}  // namespace

TEST_F(LoopProgramTest, ZeroInstructionsBecomeZeroLinesAndEndTheBlockOnNewerControllers) {
    // A level-0 word holds the low address byte, the flags, then the count less one with its low
    // byte first. For P1 run 5 times that is address 0 and count 00000100. The trailer repeats the
    // line, the address byte and the count in hex.
    const std::vector<TLevel> scheme{{{"B", {{"P1", "5"}, {"P2", "0"}, {"P1", "0"}}}}};
    mGenerator.BuildSettings().newerControllerFlag = true;
    ASSERT_EQ(Build(scheme), 0);
    // Flag bit 1 in the second group ends the block. Here it sits on the first line, the last one
    // with a repeat, and the two zero lines after it are never reached.
    EXPECT_EQ(Lines(0), (std::vector<std::string>{
                            "00000000 00000010 00000100 00000000        00 00h 0004",
                            "00000000 00000000 00000000 00000000        01 00h 0000",
                            "00000000 00000000 00000000 00000000        02 00h 0000", "-1"}));

    mGenerator.BuildSettings().newerControllerFlag = false;
    ASSERT_EQ(Build(scheme), 0);
    // On the older controller the first line carries no end, because the skipped lines behind it
    // still belong to the block. The line count is the same: three words and "-1".
    EXPECT_EQ(Lines(0)[0], "00000000 00000000 00000100 00000000        00 00h 0004");
    EXPECT_EQ(Lines(0).size(), 4u);

    ASSERT_EQ(Build({{{"B", {{"P1", "0"}, {"P1", "5"}}}}}), 0);
    // A leading "0" is written as a word here, not skipped. Its count digits are zero, but the
    // trailer prints 0 - 1 as a 32-bit value, hence ffffffff in place of 0000.
    EXPECT_EQ(Lines(0)[0], "00000000 00000000 00000000 00000000        00 00h ffffffff");
}

TEST_F(LoopProgramTest, BlocksOfZerosOnlyStillEndThemselves) {
    mGenerator.BuildSettings().newerControllerFlag = true;
    // Level 0: the second of two skipped lines carries the block end; B2 follows at line 2.
    const TLevel level0{{"WAIT", {{"P1", "0"}, {"P2", "0"}}}, {"B2", {{"P2", "4"}}}};
    // Three levels, so the block of zeros is seen from above as well: IDLE calls WAIT zero times
    // and is itself called by TOP.
    ASSERT_EQ(Build({level0,
                     {{"IDLE", {{"WAIT", "0"}}}, {"T", {{"B2", "1"}}}},
                     {{"TOP", {{"IDLE", "1"}, {"T", "1"}}}}}),
              0);
    EXPECT_EQ(Lines(0), (std::vector<std::string>{
                            "00000000 00000000 00000000 00000000        00 00h 0000",
                            "00000000 00000010 00000000 00000000        01 00h 0000",
                            "00000001 00000010 00000011 00000000        02 01h 0003", "-1"}));
    // Above level 0 the end is the address's top bit.
    EXPECT_EQ(Lines(1)[0], "10000000 00000000 00000000 00000000        00 80h 0000");
    EXPECT_EQ(Lines(2)[0], "00000000 00000000 00000000 00000000        00 00h 0000");

    // An older controller writes the first "0" (count digits 0) and skips the rest: the last
    // skipped line ends the block.
    mGenerator.BuildSettings().newerControllerFlag = false;
    // Again only zeros, now without a caller, to compare the two controllers on the same block.
    ASSERT_EQ(Build({{{"WAIT", {{"P1", "0"}, {"P2", "0"}}}}}), 0);
    EXPECT_EQ(Lines(0)[0].substr(0, 17), "00000000 00000000");
    EXPECT_EQ(Lines(0)[1], "00000000 00000010 00000000 00000000        01 00h 0000");
}

// On an older controller a block whose words after the first are all "0" has no word that ends
// it, so its last zero line carries the end: as plain zero words (A, B and C all 0) they would let
// the sequencer run on into the next block. Walked on the simulated head's sequencer.
TEST_F(LoopProgramTest, BlockOfSkippedWordsReturnsToItsCaller) {
    mGenerator.BuildSettings().newerControllerFlag = false;
    ASSERT_EQ(Build({{{"WAIT", {{"P1", "5"}, {"P2", "0"}}}, {"B2", {{"P2", "4"}}}},
                     {{"TOP", {{"WAIT", "1"}, {"B2", "1"}}}}}),
              0);
    using TRun = OrvelSim::SequencerWalk::PatternRun;
    // P1 is placed at address 0, P2 at 1; the zero line runs the pattern at 0 once more.
    std::vector<std::string> loops = OrvelTest::LoopTexts(mGenerator);
    // Five runs of P1 plus the one from the zero line make 6. WAIT then returns, and TOP's second
    // word runs P2 four times.
    EXPECT_EQ(OrvelTest::WalkOfTexts(mGenerator.GetMainProgram(), loops).PatternSequence(1, 0),
              (std::vector<TRun>{{0, 6}, {1, 4}}));

    // The counter-check swaps the ending line for a plain zero word of the same length, leaving
    // the rest of the program as it was.
    const std::string ended = "00000000 00000010 00000000 00000000        01 00h 0000";
    const std::size_t at = loops[0].find(ended);
    // A failed search must stop the test here, since replace would throw on npos.
    ASSERT_NE(at, std::string::npos) << loops[0];
    loops[0].replace(at, ended.size(), "00000000 00000000 00000000 00000000        01 00h 0000");
    // WAIT now runs on through B2 (4 runs of P2) and returns at B2's end; TOP then calls B2 itself
    // (4 more). Neighbouring runs of one address are joined, so the walk gives {1, 8}.
    EXPECT_EQ(OrvelTest::WalkOfTexts(mGenerator.GetMainProgram(), loops).PatternSequence(1, 0),
              (std::vector<TRun>{{0, 6}, {1, 8}}))
        << "without the end WAIT runs B2 too";
}

TEST_F(LoopProgramTest, NotesAndTagWordsInsideABlockWriteNoWord) {
    const TLevel level0{{"B1", {{"P1", "5"}, {"\\ a note", ""}, {"MARK>", ""}, {"P2", "3"}}},
                        {"B2", {{"P1", "2"}}}};
    ASSERT_EQ(Build({level0, {{"T", {{"B2", "1"}}}}}), 0);
    // Blocks and instructions are counted from one, loop levels from zero: At(0) with
    // GetBlockPtr(1) is the first block of level 0.
    EXPECT_EQ(mGenerator.GetLoopBlocks()->At(0)->GetBlockPtr(1)->GetInstructionCount(), 2);
    EXPECT_EQ(Lines(0).size(), 4u);
    EXPECT_EQ(Lines(0)[1], "00000001 00000010 00000010 00000000        01 01h 0002");
    // B2 starts at line 2: the note and the tag take no line.
    EXPECT_EQ(Lines(1)[0], "10000010 00000000 00000000 00000000        00 82h 0000");
}

TEST_F(LoopProgramTest, PatternsArePlacedOncePerFlagSetAtTheRunningAddress) {
    // The third P1 differs only in control bit 9. That makes it a different flag set, so it is
    // placed again at the next free address, 301.
    ASSERT_EQ(
        Build({{{"B", {{"BIG", "1"}, {"P1", "1"}, {"P1", "1"}, {"P1", "1", "001000000000"}}}}}), 0);
    const std::vector<std::string> lines = Lines(0);
    // 300 = 256 + 44: the high address bit travels in the flags.
    EXPECT_EQ(lines[1], "00101100 00000001 00000000 00000000        01 2ch 0000");
    // The same name and the same flags as the word before, so the same address, 300, and no new
    // placement.
    EXPECT_EQ(lines[2], "00101100 00000001 00000000 00000000        02 2ch 0000");
    // 301 = 256 + 45, so the low byte is 00101101. The flags hold both the high address bit and
    // the block end.
    EXPECT_EQ(lines[3].substr(0, 17), "00101101 00000011");
}

TEST_F(LoopProgramTest, LevelWordsAddressBlocksByTheInstructionCountsBelow) {
    const TLevel level0{Repeated("B1", {"P1", "1"}, 4), Repeated("B2", {"P1", "1"}, 6),
                        Repeated("B3", {"P1", "1"}, 1)};
    ASSERT_EQ(Build({level0, {{"T", {{"B3", "3"}}}}}), 0);
    EXPECT_EQ(Lines(1)[0], "10001010 00000000 00000010 00000000        00 8ah 0002");
}

TEST_F(LoopProgramTest, SeriesLengthWordsByAcquisitionMode) {
    const TLevel level0{{"B", {{"P1", "1"}}}};
    TPatternBuildSettings& build = mGenerator.BuildSettings();

    mGenerator.SetAcquisitionMode(5);  // free run
    // The series length in free run is one word of 65000 runs: 64999 is fde7, written low byte
    // first as 11100111 11111101. The second group also has bit 1 set, which the plain level-1
    // words in the other tests do not.
    ASSERT_EQ(Build({level0, {{"T", {{"B", "SeriesLength"}}}}}), 0);
    EXPECT_EQ(Lines(1)[0], "10000000 00000010 11100111 11111101        00 80h fde7");

    mGenerator.SetAcquisitionMode(3);
    // One run more than two full words can hold. The series is split into 65000, 65000 and 1,
    // which shows both the chunk size and the remainder.
    build.kineticSeries = 2 * 65000 + 1;
    build.accumulations = 1;
    ASSERT_EQ(Build({level0, {{"T", {{"B", "SeriesLength"}}}}}), 0);
    EXPECT_EQ(Lines(1).size(), 4u);
    // The four digit groups take 35 characters and eight spaces follow, so 36 leaves seven spaces
    // and the trailer.
    EXPECT_EQ(Lines(1)[0].substr(36), "       00 00h fde7");
    EXPECT_EQ(Lines(1)[1].substr(36), "       01 00h fde7");
    // Only the last word of a split series has the end bit (80h). On an earlier one it would end
    // the block before the series is complete.
    EXPECT_EQ(Lines(1)[2].substr(36), "       02 80h 0000");

    build.kineticSeries = 10;
    build.accumulations = 2;
    build.seriesValue = 1;
    // The word is read without regard to case and may carry an offset: 10 * 2 accumulated frames,
    // plus 1 from seriesValue, less 3, is 18, written as 17 or 0011.
    ASSERT_EQ(Build({level0, {{"T", {{"B", "serieslength-3"}}}}}), 0);
    EXPECT_EQ(Lines(1)[0].substr(36), "       00 80h 0011");

    // A negative series runs no frame (count 0 prints as -1 in the trailer).
    build.seriesValue = -100;
    ASSERT_EQ(Build({level0, {{"T", {{"B", "SeriesLength"}}}}}), 0);
    EXPECT_EQ(Lines(1)[0].substr(36), "       00 80h ffffffff");
}

TEST_F(LoopProgramTest, LineLimitsOfLevelZeroAndTheLevelsAbove) {
    // Level 0 may hold 128 lines; above it a level of 128 lines is refused.
    const TLevel full0{Repeated("B", {"P1", "1"}, 128)};
    EXPECT_EQ(Build({full0}), 0);
    // One line over the limit gives 1, the result for a word or level that does not fit.
    EXPECT_EQ(Build({{Repeated("B", {"P1", "1"}, 129)}}), 1);
    // Level 0 fits easily with 65 lines, so the refusal comes from the level above. No loop
    // program is kept, not even the one that fitted.
    EXPECT_EQ(Build({{Repeated("B", {"P1", "1"}, 65)}, {Repeated("T", {"B", "1"}, 128)}}), 1);
    EXPECT_FALSE(mGenerator.HasLoopPrograms());
}

TEST_F(LoopProgramTest, TrailingZeroLinesCountAgainstTheLevelsLines) {
    // One call and 127 zero instructions. On the newer controller the first word ends the block,
    // but the zero lines still fill the level up to 128, one more than it may have.
    TBlockText block = Repeated("T", {"B", "0"}, 128);
    block.instructions[0].repeat = "1";
    mGenerator.BuildSettings().newerControllerFlag = true;
    EXPECT_EQ(Build({{{"B", {{"P1", "1"}}}}, {block}}), 1);
    EXPECT_FALSE(mGenerator.HasLoopPrograms());
}

TEST_F(LoopProgramTest, WordsOutOfRangeAreRefusedNotClipped) {
    const TLevel level0{{"B", {{"P1", "1"}}}};
    // The largest repeat: the word stores 65536 - 1 = 65535, which just fills its 16 count bits.
    // One more would need a seventeenth.
    EXPECT_EQ(Build({{{"B", {{"P1", "65536"}}}}}), 0);
    EXPECT_EQ(Build({{{"B", {{"P1", "65537"}}}}}), 1);
    EXPECT_FALSE(mGenerator.HasLoopPrograms());

    // Start line 128 does not fit the seven address bits.
    EXPECT_EQ(
        Build({{Repeated("A", {"P1", "1"}, 128), {"B", {{"P1", "1"}}}}, {{"T", {{"B", "1"}}}}}), 1);

    // A series too long for the level's lines is refused, not cut to what fits.
    mGenerator.SetAcquisitionMode(3);
    // The product, 10,000,000,000, does not fit in 32 bits either, so the calculation needs a
    // wider type to see that the series is too long. At 65000 runs per word it would take 153847
    // words.
    mGenerator.BuildSettings().kineticSeries = 100000;
    mGenerator.BuildSettings().accumulations = 100000;
    mGenerator.BuildSettings().seriesValue = 0;
    EXPECT_EQ(Build({level0, {{"T", {{"B", "SeriesLength"}}}}}), 1);

    // Six loop levels are more than the sequencer has.
    std::vector<TLevel> six{level0};
    // B may be used at each level, because an instruction's name is looked up in the level below
    // its own. Each of the six levels is valid, so only their number can be refused.
    for (int level = 1; level < 6; ++level) {
        six.push_back({{"B", {{"B", "1"}}}});
    }
    EXPECT_EQ(Build(six), 1);
}

TEST_F(LoopProgramTest, MissingNamesGiveResultTwoAndKeepTheName) {
    // Level 0 is complete and the main program is written; the name fails only when level 1 looks
    // for its block. The getter is the one used for missing patterns.
    EXPECT_EQ(Build({{{"B", {{"P1", "1"}}}}, {{"T", {{"NOPE", "1"}}}}}), 2);
    EXPECT_EQ(mGenerator.GetMissingPatternName(), "NOPE");
    EXPECT_FALSE(mGenerator.HasLoopPrograms());
}

TEST_F(LoopProgramTest, FailuresDropOnlyTheLoopProgramsOrKeepThemAll) {
    const TLevel level0{{"B", {{"P1", "1"}}}};
    const struct {
        // Names the case in each message, as the loop would otherwise not show which one failed.
        const char* what;
        std::vector<TLevel> levels;
        int32_t result;
    } cases[] = {
        {"a level too long", {{Repeated("B", {"P1", "1"}, 129)}}, 1},
        {"a missing block", {level0, {{"T", {{"NOPE", "1"}}}}}, 2},
    };
    for (const auto& c : cases) {
        // A good build first, so that each failing case follows one that did leave loop programs.
        ASSERT_EQ(Build({level0, {{"T", {{"B", "3"}}}}}), 0) << c.what;
        EXPECT_EQ(Build(c.levels), c.result) << c.what;
        EXPECT_TRUE(mGenerator.HasMainProgram()) << c.what;
        EXPECT_FALSE(mGenerator.HasLoopPrograms()) << c.what;
    }

    // Random tracks without a track: nothing to build from, the earlier programs stay.
    ASSERT_EQ(Build({level0, {{"T", {{"B", "3"}}}}}), 0);
    // A copy of the text, so the comparison below doesn't depend on what the generator holds after
    // the failed call.
    const std::string before(mGenerator.GetLoopProgram(1));
    mGenerator.BuildSettings().readMode = 2;
    mGenerator.BuildSettings().trackCount = 0;
    // Called directly and not through Build, which would release the earlier programs and leave
    // nothing to check. Result 3 means there was nothing to build from.
    EXPECT_EQ(mGenerator.BuildLoopPrograms(), 3);
    EXPECT_TRUE(mGenerator.HasMainProgram());
    ASSERT_TRUE(mGenerator.HasLoopPrograms());
    EXPECT_EQ(mGenerator.GetLoopProgram(1), before);
}

TEST_F(LoopProgramTest, NoMainProgramNoLoops) {
    // Allocated but with no patterns, master file or main program loaded.
    mGenerator.Allocate(0);
    EXPECT_EQ(mGenerator.BuildLoopPrograms(), 3);
}

TEST_F(LoopProgramTest, RandomTrackDumpBlockIsReplicatedOncePerTrackAndKeepsWhatFits) {
    // Each track takes three instructions: the gap before it, its rows, and one fixed run.
    TBlockText dump{"RTDUMP", {{"P1", "RTGAP"}, {"P1", "RTROW"}, {"P1", "1"}}};
    // The result is ignored: RTGAP and RTROW are still unresolved words here, and the test needs
    // only the loaded loop blocks.
    Build({{dump, {"rtdump", {{"P1", "RTGAP"}}}}});
    TAcqData settings;
    // In each entry the fourth number is the track's first row and the second its last, as the
    // expected rows show: 11 to 20 is 10 rows, 45 to 45 is 1.
    settings.sub_images = {TTrackArea{1, 20, 10, 11, 1, 1}, TTrackArea{1, 40, 10, 31, 1, 1},
                           TTrackArea{1, 45, 10, 45, 1, 1}, TTrackArea{1, 90, 10, 61, 1, 1}};
    TPatternBuildSettings& build = mGenerator.BuildSettings();
    build.readMode = 2;
    build.trackCount = 4;
    build.E = 8;
    // Runs before the variables are resolved, since RTGAP and RTROW take their values from the
    // track tables.
    mGenerator.MakeRandomTrackTables(settings);
    // The lower-case block is no RTDUMP block: its RTGAP reads past the four tracks.
    EXPECT_FALSE(mGenerator.ResolvePatternVariables(settings));

    const TBlock& block = *mGenerator.GetLoopBlocks()->At(0)->GetBlockPtr(1);
    // Four tracks of three instructions. The failure in the other block does not undo this one.
    ASSERT_EQ(block.GetInstructionCount(), 12);
    std::vector<std::string> rows;
    // Instructions count from one, so the RTROW of each track is at 2, 5, 8 and 11.
    for (int32_t i = 2; i <= 12; i += 3) {
        rows.push_back(block.GetInstructionPtr(i)->GetRepeatText());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"10", "10", "1", "30"}));
    EXPECT_EQ(block.GetInstructionPtr(1)->GetRepeatText(), "18");
    // The gap before the second track: rows 21 to 30 lie between the last row 20 and the first row
    // 31.
    EXPECT_EQ(block.GetInstructionPtr(4)->GetRepeatText(), "10");
    // The lower-case block is not replicated and keeps its single instruction.
    EXPECT_EQ(mGenerator.GetLoopBlocks()->At(0)->GetBlockPtr(2)->GetInstructionCount(), 1);

    // 50 tracks of three instructions do not fit 129: the block keeps the 129 it holds.
    settings.sub_images.assign(50, TTrackArea{1, 2, 10, 1, 1, 1});
    Build({{dump}});
    mGenerator.BuildSettings().readMode = 2;
    EXPECT_FALSE(mGenerator.ResolvePatternVariables(settings));
    EXPECT_EQ(mGenerator.GetLoopBlocks()->At(0)->GetBlockPtr(1)->GetInstructionCount(), 129);
}

TEST_F(LoopProgramTest, NoidIsTheSpeedsInversionDelayAndAtLeastOne) {
    Build({{{"B", {{"P1", "NOID"}}}}});
    TAcqData settings;
    // The two tables give different delays for the same speed, so the result shows which one was
    // read: conventionalReadout 0 takes this one, 1 the HR one.
    settings.mInversionDelay.Add(10.0f, 7);
    settings.mHRInversionDelay.Add(10.0f, 3);
    mGenerator.SetHorizontalSpeed(10.0f);
    mGenerator.BuildSettings().conventionalReadout = 0;
    EXPECT_EQ(mGenerator.GetNoidValue(settings), 7);
    mGenerator.BuildSettings().conventionalReadout = 1;
    EXPECT_EQ(mGenerator.GetNoidValue(settings), 3);
    // Neither table has an entry for this speed, so the value falls back to 1.
    mGenerator.SetHorizontalSpeed(5.0f);
    EXPECT_EQ(mGenerator.GetNoidValue(settings), 1);
}

TEST_F(LoopProgramTest, DebugSwitchWritesEachLevelAndItsImage) {
    OrvelTest::TempDirectory dataHome("orvel-datahome-");
    // Declared after the folder and so destroyed before it: the variable stops pointing there
    // before the folder is removed.
    const OrvelTest::ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.Path().c_str());
    // The test makes the folder itself; the main program's debug test shows that the writer does
    // not.
    std::filesystem::create_directories(dataHome / "OrvelAurix");
    mGenerator.BuildSettings().debugFiles = true;
    mGenerator.BuildSettings().readoutKey = "SIHSIN";
    ASSERT_EQ(Build({{{"B", {{"P1", "5"}}}}, {{"T", {{"B", "2"}}}}}), 0);
    for (int32_t level = 0; level < 2; ++level) {
        const std::string text(mGenerator.GetLoopProgram(level));
        const std::filesystem::path folder = dataHome / "OrvelAurix";
        // The file names count levels from one, so level 0 is mylp1.txt and ram_lb1.mif.
        const std::string number = std::to_string(level + 1);
        // The debug text ends with the readout key as a tag, which the program held by the
        // generator does not have. The image is therefore compared with the plain text.
        EXPECT_EQ(OrvelTest::ReadWholeFile(folder / ("mylp" + number + ".txt")),
                  text + "<SIHSIN>\n");
        EXPECT_EQ(OrvelTest::ReadWholeFile(folder / ("ram_lb" + number + ".mif")),
                  TMifImage().Format(
                      text, level == 0 ? TMifGeometry::loopLevel0 : TMifGeometry::upperLoopLevels));
    }
}
