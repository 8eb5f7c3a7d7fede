// A slot's pattern generator: its life cycle and program-text copies, loading channel pattern
// files and master files (from disk and the archive), and the look-ups by name.
#include <gtest/gtest.h>

#include <bitset>
#include <fstream>
#include <string>
#include <vector>

#include "pattern/PatternGenerator.h"
#include "support/FileContents.h"
#include "support/TempDirectory.h"
#include "util/Log.h"

namespace {

// A pattern block of `rows` rows (the last marked) with `code` in every row's bits 40 to 43.
std::string PatternBlock(const std::string& name, int rows, int code = 0) {
    std::string text = "<" + name + "><description>\n";
    for (int row = 0; row < rows; ++row) {
        const bool last = row == rows - 1;
        // The first group joins the end mark in bit 44 with the four code bits below it: the last
        // row with code 3 starts with 00010011. Every row also sets bit 0, so no row is an empty
        // word.
        text += std::string(last ? "0001" : "0000") + std::bitset<4>(code).to_string() +
                "\t00000000\t00000000\t00000000\t00000000\t00000001\n";
    }
    return text + "<\\" + name + ">\n";
}

// The smallest complete master entry: one level holding one sub-block with one instruction, each
// closed by its own line.
std::string MasterBlock(const std::string& name) {
    return "<" + name +
           "><description>\n<LB1>\n<EXPOSE>\nPDT\t1\t0\t1\t0\t0\n<\\EXPOSE>\n"
           "<\\LB1>\n<\\" +
           name + ">\n";
}

// The folder is declared before the generator, so it is created first and removed last. The
// settings file and slot 0 are ready before a test body runs.
class PatternGeneratorTest : public ::testing::Test {
protected:
    PatternGeneratorTest() {
        std::ofstream(mFolder / "detector.ini") << "[System]\nTryDir=1\n";
        mGenerator.Allocate(0);
    }

    std::string Write(const std::string& text) {
        const std::string file = (mFolder / ("file" + std::to_string(mFiles++) + ".txt")).string();
        std::ofstream(file) << text;
        return file;
    }
    std::string Ini() const { return (mFolder / "detector.ini").string(); }

    int32_t LoadChannel(const std::string& text, int32_t channel = 0) {
        // The file name and the settings path are temporaries that last for this call, which is
        // all the load needs them for.
        return mGenerator.LoadChannelPatterns(channel, Write(text).c_str(), Ini().c_str());
    }
    int32_t LoadMaster(const std::string& text) {
        return mGenerator.LoadMasterFile(Write(text).c_str(), Ini().c_str());
    }

    std::vector<std::string> PatternNames(int32_t channel = 0) const {
        std::vector<std::string> names;
        // The list is dereferenced without a check, so this helper is meant for the channels 0 to
        // 3 of a generator that has been allocated.
        for (const auto& pattern : *mGenerator.GetPatternList(channel)) {
            names.push_back(pattern->GetName());
        }
        return names;
    }
    // Positions start at 0 here, unlike the levels and blocks inside an entry, which are numbered
    // from 1.
    std::vector<std::string> MasterNames() const {
        std::vector<std::string> names;
        for (int32_t position = 0; position < mGenerator.GetMasterCount(); ++position) {
            names.emplace_back(mGenerator.GetMasterName(position));
        }
        return names;
    }

    OrvelTest::TempDirectory mFolder{"orvel-generator-"};
    TPatternGenerator mGenerator;
    int mFiles = 0;
};

using Names = std::vector<std::string>;

}  // namespace

// This generator was not allocated, so its lists are null, yet the counts and program texts can
// still be asked for and come back as 0 or empty.
TEST_F(PatternGeneratorTest, FreshSlotHasNoProgramsAndTheDefaults) {
    const TPatternGenerator fresh;
    EXPECT_FALSE(fresh.HasMainProgram());
    EXPECT_FALSE(fresh.HasLoopPrograms());
    EXPECT_FLOAT_EQ(fresh.BuildSettings().clockPeriod, 25.0f);
    EXPECT_EQ(fresh.GetSecondTimingCode(), 15);
    EXPECT_EQ(fresh.GetVSAllWordCount(), 8);
    EXPECT_EQ(fresh.GetPatternList(0), nullptr);
    EXPECT_EQ(fresh.GetMasterCount(), 0);
    EXPECT_FALSE(fresh.IsProgramUnchanged());
    EXPECT_EQ(fresh.GetLoopProgram(0), "");
}

TEST_F(PatternGeneratorTest, SettersKeepAtMostFifteenCharactersOfTheKeys) {
    mGenerator.SetSpeedKey("2N0.5");
    mGenerator.SetSpeedKeySuffix("-HR");
    EXPECT_EQ(mGenerator.GetSpeedKey(), "2N0.5");
    EXPECT_EQ(mGenerator.GetSpeedKeySuffix(), "-HR");
    mGenerator.SetSpeedKey("ABCDEFGHIJKLMNOPQRS");
    // The first fifteen characters, A to O, are kept and the rest is cut without an error. A null
    // key clears the earlier one instead of leaving it.
    EXPECT_EQ(mGenerator.GetSpeedKey(), "ABCDEFGHIJKLMNO");
    mGenerator.SetSpeedKey(nullptr);
    EXPECT_EQ(mGenerator.GetSpeedKey(), "");
    mGenerator.SetShutterTimes(0.01f, 0.02f);
    EXPECT_FLOAT_EQ(mGenerator.GetShutterOpeningTime(), 0.01f);
    EXPECT_FLOAT_EQ(mGenerator.GetShutterClosingTime(), 0.02f);
}

// Release turns the lists into null pointers, so pointers taken from the generator before it must
// not be used after it. Allocate has to follow before anything can be loaded again.
TEST_F(PatternGeneratorTest, ReleaseThenAllocateLeavesEmptyArraysOf129Slots) {
    ASSERT_EQ(LoadChannel(PatternBlock("VS-im", 2)), 0);
    ASSERT_EQ(LoadMaster(MasterBlock("SIHSIN")), 0);
    mGenerator.Release();
    EXPECT_EQ(mGenerator.GetLoopBlocks(), nullptr);
    EXPECT_EQ(mGenerator.GetPatternList(3), nullptr);
    EXPECT_EQ(mGenerator.GetMasterList(), nullptr);
    mGenerator.Release();  // nothing left to free

    mGenerator.Allocate(0);
    // A second Allocate without a Release in between must also end with empty arrays of full size.
    mGenerator.Allocate(0);
    for (int32_t channel = 0; channel < 4; ++channel) {
        ASSERT_NE(mGenerator.GetPatternList(channel), nullptr);
        EXPECT_EQ(mGenerator.GetPatternList(channel)->GetItemsInContainer(), 0u);
        EXPECT_EQ(mGenerator.GetPatternList(channel)->GetCapacity(), 129u);
    }
    EXPECT_EQ(mGenerator.GetMasterList()->GetCapacity(), 129u);
    TPatternGenerator::TLoopBlockList& loopBlocks = *mGenerator.GetLoopBlocks();
    for (int index = 0; index < 129; ++index) {
        ASSERT_EQ(loopBlocks.Add(std::make_unique<TLoopBlock>()), index);
    }
    // The array was filled to its 129 slots, so the next level is refused with -1 and the caller
    // has to check the result of Add.
    EXPECT_EQ(loopBlocks.Add(std::make_unique<TLoopBlock>()), -1);
}

TEST_F(PatternGeneratorTest, VSAllWordCountIsTheLastMatchOfChannelZero) {
    // The names match whatever their letter case, and the later block wins: 5 rows, not 3. Until a
    // match is loaded the count is 8.
    ASSERT_EQ(LoadChannel(PatternBlock("VS-all", 3) + PatternBlock("vs-ALL", 5)), 0);
    EXPECT_EQ(mGenerator.GetVSAllWordCount(), 5);
    ASSERT_EQ(LoadChannel(PatternBlock("VS-all", 2), 1), 0);
    EXPECT_EQ(mGenerator.GetVSAllWordCount(), 5);  // only channel 0 counts
}

// The generator holds the current program texts and a remembered copy of each. Storing changes the
// first and Remember brings the copy up to date, so the comparisons tell what has changed since
// the last Remember call.
TEST_F(PatternGeneratorTest, ProgramCopiesTellWhichLevelChanged) {
    mGenerator.StoreLoopPrograms({"level 0\n-1\n", "level 1\n-1\n"});
    EXPECT_FALSE(mGenerator.IsProgramUnchanged());
    mGenerator.RememberMainProgram();
    mGenerator.RememberLoopPrograms();
    EXPECT_FALSE(mGenerator.IsProgramUnchanged());  // no main program yet

    // A main program of one pattern, written through the writer.
    ASSERT_EQ(LoadChannel(PatternBlock("PDT", 2)), 0);
    auto level = std::make_unique<TLoopBlock>();
    TBlock block;
    TLoopInst instruction;
    // The instruction refers to its pattern by name, which is why PDT is loaded into channel 0
    // before the main program is written.
    instruction.Parse("PDT\t1\t0\t1\t0\t0");
    block.AddInstruction(instruction);
    block.SetCount(1);
    level->AddBlock(block);
    // The level is moved into the list, so the local pointer is null from here on.
    mGenerator.GetLoopBlocks()->Add(std::move(level));
    ASSERT_EQ(mGenerator.WriteMainProgram(), 0);
    mGenerator.RememberMainProgram();
    // The loop programs were remembered further up and have not been stored anew since, so the
    // main program was the one part still missing.
    EXPECT_TRUE(mGenerator.IsProgramUnchanged());

    mGenerator.StoreLoopPrograms({"level 0\n-1\n", "level 1 changed\n-1\n"});
    // Loop levels are compared one by one, counted from 0, so a change in level 1 leaves level 0
    // marked as unchanged. The answer for the whole program turns false as soon as one level
    // differs.
    EXPECT_TRUE(mGenerator.IsLoopProgramUnchanged(0));
    EXPECT_FALSE(mGenerator.IsLoopProgramUnchanged(1));
    EXPECT_FALSE(mGenerator.IsProgramUnchanged());
    mGenerator.RememberLoopPrograms();
    EXPECT_TRUE(mGenerator.IsProgramUnchanged());

    // The head controller asks five levels: those the program lacks are empty on both sides.
    for (int32_t levelNumber = 2; levelNumber < 5; ++levelNumber) {
        EXPECT_EQ(mGenerator.GetLoopProgram(levelNumber), "");
        EXPECT_TRUE(mGenerator.IsLoopProgramUnchanged(levelNumber));
    }
    EXPECT_EQ(mGenerator.GetLoopProgram(-1), "");
    // Fewer levels than the copies: the dropped level now differs from its copy.
    mGenerator.StoreLoopPrograms({"level 0\n-1\n"});
    // The current text of level 1 is now empty while its copy still holds the changed text. A
    // level that disappears therefore counts as a change.
    EXPECT_FALSE(mGenerator.IsLoopProgramUnchanged(1));
}

TEST_F(PatternGeneratorTest, ChannelFileLoadsEveryPatternBlockInFileOrder) {
    // The text mixes in lines that must not open a pattern: a plain legend, a tag behind comment
    // signs, a closing tag without an opening one, and an empty tag.
    const std::string file = "Column legend\n// <COMMENT>\n" + PatternBlock("VS-im", 2) +
                             "<\\CLOSING>\n" + PatternBlock("HS2G10", 3) + "<>\n" +
                             PatternBlock("PDT", 1);
    ASSERT_EQ(LoadChannel(file, 2), 0);
    EXPECT_EQ(PatternNames(2), (Names{"VS-im", "HS2G10", "PDT"}));
    EXPECT_EQ(mGenerator.GetPatternList(2)->At(1)->GetWordCount(), 3);
    // Loading channel 2 leaves the other channels' lists alone, so each channel can be loaded by
    // itself.
    EXPECT_EQ(mGenerator.GetPatternList(0)->GetItemsInContainer(), 0u);
}

// One result, 3, covers an absent file, a channel outside 0 to 3 and a generator without allocated
// lists. In the last two cases the file itself is fine.
TEST_F(PatternGeneratorTest, ChannelLoadFailsForAbsentFilesAndChannelsWithoutAList) {
    EXPECT_EQ(mGenerator.LoadChannelPatterns(0, "no-such-file.txt", Ini().c_str()), 3);
    EXPECT_EQ(LoadChannel(PatternBlock("PDT", 1), 4), 3);
    EXPECT_EQ(LoadChannel(PatternBlock("PDT", 1), -1), 3);
    TPatternGenerator released;
    EXPECT_EQ(released.LoadChannelPatterns(0, Write(PatternBlock("PDT", 1)).c_str(), Ini().c_str()),
              3);
}

TEST_F(PatternGeneratorTest, OverlongLineEndsTheChannelLoadWithItsPatternsKeptAndLogged) {
    const std::filesystem::path log = mFolder / "sdk.log";
    OrvelLog::Initialise(OrvelLog::Severity::info, log, 1000000, 0);
    // The marker stands at the front of the 308 characters, so it can be found in the log even if
    // the logged text is cut short.
    const std::string longLine = "LONGLINE" + std::string(300, '0');
    const std::string file =
        PatternBlock("VS-im", 2) + PatternBlock("HS", 2) + longLine + "\n" + PatternBlock("PDT", 2);
    EXPECT_EQ(LoadChannel(file), 3);
    // The log is shut down before its file is read, so that nothing is still being written to it.
    OrvelLog::Shutdown();
    EXPECT_EQ(PatternNames(), (Names{"VS-im", "HS"}));
    const std::string logged = OrvelTest::ReadWholeFile(log);
    EXPECT_NE(logged.find("LONGLINE"), std::string::npos) << logged;

    // Inside a pattern's rows the row reader's shorter limit applies.
    TPatternGenerator second;
    second.Allocate(0);
    const std::string rows = "<P>\n" + std::string(255, '0') + "\n<\\P>\n" + PatternBlock("Q", 1);
    EXPECT_EQ(second.LoadChannelPatterns(0, Write(rows).c_str(), Ini().c_str()), 3);
    // The pattern whose row was too long is kept in the list, and Q after it is not reached. After
    // result 3 the last pattern of a channel can therefore be incomplete.
    EXPECT_EQ(second.GetPatternList(0)->GetItemsInContainer(), 1u);
}

// Header lines and text between blocks do not make entries, so the positions follow the top-level
// blocks alone. A position outside the list gives null for the entry and an empty name.
TEST_F(PatternGeneratorTest, MasterFileGivesOneEntryPerTopLevelBlockInFileOrder) {
    const std::string header = "FileVersion = 10\nCCD = X\n// comment\n\n";
    ASSERT_EQ(LoadMaster(header + MasterBlock("SIHSIN") + "text between\n" + MasterBlock("FIHSIN") +
                         MasterBlock("SEHSIN")),
              0);
    EXPECT_EQ(MasterNames(), (Names{"SIHSIN", "FIHSIN", "SEHSIN"}));
    const TTrigger& first = *mGenerator.GetMasterEntry(0);
    ASSERT_EQ(first.GetLoopBlockCount(), 1);
    EXPECT_EQ(first.GetLoopBlockPtr(1)->GetBlockPtr(1)->GetName(), "EXPOSE");
    EXPECT_EQ(mGenerator.GetMasterEntry(3), nullptr);
    EXPECT_EQ(mGenerator.GetMasterName(-1), "");
}

TEST_F(PatternGeneratorTest, MasterFileEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        Names entries;
    };
    std::string many;
    for (int block = 0; block < 130; ++block) {
        many += MasterBlock("B" + std::to_string(1000 + block));
    }
    // A file without blocks is a valid, empty master and loads with 0. The name of 40 letters is
    // cut to 30 for the entry, although the lines in the file carry all 40.
    const Case cases[] = {
        {"-1 ends the list",
         MasterBlock("SIHSIN") + MasterBlock("FIHSIN") + "-1\n" + MasterBlock("SEHSIN"),
         {"SIHSIN", "FIHSIN"}},
        {"long name cut to 30", MasterBlock(std::string(40, 'N')), {std::string(30, 'N')}},
        {"empty file", "", {}},
        {"header without a block", "FileVersion = 1\n", {}},
    };
    for (const Case& c : cases) {
        TPatternGenerator generator;
        // A generator for each case keeps the entries of one file from being counted with those of
        // the next.
        generator.Allocate(0);
        EXPECT_EQ(generator.LoadMasterFile(Write(c.text).c_str(), Ini().c_str()), 0) << c.name;
        Names names;
        for (int32_t position = 0; position < generator.GetMasterCount(); ++position) {
            names.emplace_back(generator.GetMasterName(position));
        }
        EXPECT_EQ(names, c.entries) << c.name;
    }
    ASSERT_EQ(LoadMaster(many), 0);
    // Names run from B1000 to B1129. The list takes 129 of the 130, so B1128 is the last and B1129
    // is dropped, while the load still answers 0.
    EXPECT_EQ(mGenerator.GetMasterCount(), 129);
    EXPECT_EQ(mGenerator.GetMasterName(128), "B1128");
    EXPECT_EQ(mGenerator.LoadMasterFile("no-such-master.mst", Ini().c_str()), 3);
}

TEST_F(PatternGeneratorTest, OverlongMasterLineEndsTheLoadAsAFailure) {
    const std::string file = MasterBlock("SIHSIN") + "<FIHSIN>\n<LB1>\n<X>\nPDT\t1\t" +
                             std::string(400, '0') + "\n<\\X>\n<\\LB1>\n<\\FIHSIN>\n" +
                             MasterBlock("SEHSIN");
    EXPECT_EQ(LoadMaster(file), 3);
    // What was read before it stays; nothing after it is read.
    EXPECT_EQ(MasterNames(), (Names{"SIHSIN", "FIHSIN"}));
}

TEST_F(PatternGeneratorTest, PatternTimeTakesTheLastMatchAndSetsTheTimingCode) {
    // The list positions matter below: 0 is the first PDT, 1 is VS-st, 2 is HS and 3 is the second
    // PDT.
    ASSERT_EQ(LoadChannel(PatternBlock("PDT", 2, 3) + PatternBlock("VS-st", 1) +
                          PatternBlock("HS", 1) + PatternBlock("PDT", 4, 3)),
              0);
    mGenerator.SetVSTimingCode(5);
    float time = -1.0f;
    mGenerator.GetPatternTime("pdt", time);
    // Code 3 makes a row last 5 clock periods, so four rows give 20 periods, or 500 ns. The
    // earlier PDT with two rows would have given 250 ns.
    EXPECT_FLOAT_EQ(time, 4 * 5 * 25e-9f);  // the later "PDT", code 3 in its rows
    EXPECT_FLOAT_EQ(mGenerator.GetPDTTime(), 4 * 5 * 25e-9f);
    EXPECT_EQ(mGenerator.GetPatternList(0)->At(0)->GetTimingCode(), 0);

    mGenerator.GetPatternTime("VS-st", time);
    EXPECT_EQ(mGenerator.GetPatternList(0)->At(1)->GetTimingCode(), 5);
    // A name starting with VS takes the vertical code set above: code 5 lasts 17 periods, so the
    // single row takes 425 ns.
    EXPECT_FLOAT_EQ(time, 17 * 25e-9f);
    // The 9 is put in to show that asking for a time changes the pattern: HS is set back to code
    // 0, which lasts one period of 25 ns.
    mGenerator.GetPatternList(0)->At(2)->SetTimingCode(9);
    mGenerator.GetPatternTime("HS", time);
    EXPECT_EQ(mGenerator.GetPatternList(0)->At(2)->GetTimingCode(), 0);
    EXPECT_FLOAT_EQ(time, 25e-9f);
    mGenerator.GetPatternTime("missing", time);
    // An unknown name writes 0 over the time left from the look-up before it and gives no other
    // sign here.
    EXPECT_EQ(time, 0.0f);
}

TEST_F(PatternGeneratorTest, DurationsUseTheGeneratorThatHoldsThePattern) {
    // Two slots with different clocks: each measures with its own, whichever is current.
    TPatternGenerator slot1;
    slot1.Allocate(1);
    // The clock is changed before the load, and on this slot alone. The same file then gives two
    // rows of 50 ns here and two of 25 ns in the other slot.
    slot1.BuildSettings().clockPeriod = 50.0f;
    const std::string file = Write(PatternBlock("PDT", 2));
    ASSERT_EQ(slot1.LoadChannelPatterns(0, file.c_str(), Ini().c_str()), 0);
    ASSERT_EQ(mGenerator.LoadChannelPatterns(0, file.c_str(), Ini().c_str()), 0);
    EXPECT_FLOAT_EQ(slot1.GetPDTTime(), 2 * 50e-9f);
    EXPECT_FLOAT_EQ(mGenerator.GetPDTTime(), 2 * 25e-9f);
}

TEST_F(PatternGeneratorTest, Master316IsRecognisedByNameAnywhereInThePath) {
    struct Case {
        const char* file;
        bool master316;
    };
    // The name after the last slash is compared as a whole and without regard to letter case, so
    // master3160.txt fails although it begins the same way.
    for (const Case& c : {Case{"/opt/patterns/Master316.TXT", true}, Case{"master316.txt", true},
                          Case{"mstr+.txt", false}, Case{"master3160.txt", false}}) {
        mGenerator.BuildSettings().masterFileName = c.file;
        EXPECT_EQ(mGenerator.IsMaster316(), c.master316) << c.file;
    }
}

TEST_F(PatternGeneratorTest, ArchiveFilesLoadWhateverTheLetterCase) {
    ASSERT_EQ(mGenerator.LoadChannelPatterns(0, "patC97_2G.TXT", nullptr), 0);
    ASSERT_EQ(mGenerator.LoadMasterFile("MSTR+EMCCD512.MST", nullptr), 0);
    EXPECT_EQ(mGenerator.GetVSAllWordCount(), 8);
    // The entries keep the order in which the blocks stand in the archive's file, so the expected
    // names are compared as a sequence and not as a set.
    EXPECT_EQ(MasterNames(),
              (Names{"SIHSIN", "SEHSIN", "FIHSIN", "VIHSIN", "SIHCIN", "SIHMIN", "SEHSNK", "SIHFIN",
                     "KIHSIN", "FIHCIN", "SINSIN", "FINSIN", "SINMIN", "SINCIN"}));
}
