// The pattern-file readers: header flags and six-letter block list of a master file, the block
// list of any pattern file, and their status codes for absent, unclosed, over-full and over-long
// input. Files come from the embedded archive or from disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pattern/PatternBlockFile.h"
#include "pattern/PatternFile.h"

namespace {

namespace fs = std::filesystem;

// Pattern files on disk, read through a detector.ini that allows the disk.
class PatternFileTest : public ::testing::Test {
protected:
    // The process id keeps test programs running side by side apart, and the static counter does
    // the same for the fixtures within one process, since each test builds its own.
    PatternFileTest() {
        static int counter = 0;
        mDirectory =
            fs::temp_directory_path() /
            ("orvel-patternfile-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(mDirectory);
        // The unnamed stream closes at the end of the statement, so the settings are on disk
        // before a reader opens them.
        std::ofstream(mDirectory / "detector.ini") << "[System]\nTryDir=1\n";
    }
    ~PatternFileTest() override {
        // With an error code the removal reports a failure there instead of throwing, which from a
        // destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(mDirectory, ignored);
    }

    // Each call takes a new number, so a test can hold several files at once and none overwrites
    // another that is still in use.
    std::string Write(const std::string& text) {
        const fs::path file = mDirectory / ("file" + std::to_string(mFiles++) + ".pat");
        std::ofstream(file) << text;
        return file.string();
    }
    std::string Ini() const { return (mDirectory / "detector.ini").string(); }

    TPatternFile Master(const std::string& text) {
        // Both strings live just until the end of this statement, so the pointers passed in are
        // valid for the constructor alone and not for later queries on the object.
        return TPatternFile(Write(text).c_str(), Ini().c_str(), nullptr, true);
    }

    fs::path mDirectory;
    int mFiles = 0;
};

// SUBBLK has six letters on purpose: it would qualify for the list by its length, so a list that
// took in nested blocks would show it.
std::string Block(const std::string& name) {
    return "<" + name +
           "><description>\n<LB1>\n<SUBBLK>\nHS\t1\t0\t1\t0\t0\n<\\SUBBLK>\n<\\LB1>\n" + "<\\" +
           name + ">\n";
}

std::string Blocks(int count) {
    std::string text;
    for (int index = 0; index < count; ++index) {
        char name[16];
        // Five padded digits keep every name at six letters, the length a master's list asks for.
        // Without the padding, B7 would be left out. This holds for counts up to 100000.
        std::snprintf(name, sizeof(name), "B%05d", index);
        text += Block(name);
    }
    return text;
}

// The defaults are false, so a flag that its query leaves unwritten reads as not supported.
struct Flags {
    bool keepClean = false;
    bool startUp = false;
    bool acceleratedCrop = false;
};

// The status of each query is dropped here, so a file in error looks the same as one without
// flags. Tests that care about the difference check GetError themselves.
Flags HeaderFlags(const TPatternFile& file) {
    Flags flags;
    file.SupportsGetKeepCleanTimeFunction(flags.keepClean);
    file.SupportsStartUpTimeFunction(flags.startUp);
    file.SupportsAcceleratedCropMode(flags.acceleratedCrop);
    return flags;
}

}  // namespace

// With no settings file given, the master comes from the embedded archive. EXPOSE and LB1 both
// stand inside a block; EXPOSE shows that nesting rules a name out even when its length fits.
TEST_F(PatternFileTest, ArchiveMasterListsItsTopLevelBlocksOnly) {
    const TPatternFile master("mstr+emccd512.mst", nullptr, nullptr, true);
    EXPECT_EQ(master.GetError(), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("SIHSIN"), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("SIHCIN"), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("sihsin"), kPatternFileNotListed);  // case counts
    EXPECT_EQ(master.HasPattern("LB1"), kPatternFileNotListed);
    EXPECT_EQ(master.HasPattern("EXPOSE"), kPatternFileNotListed);  // six letters, but inside
    const Flags flags = HeaderFlags(master);
    EXPECT_TRUE(flags.keepClean);
    EXPECT_TRUE(flags.startUp);
    EXPECT_FALSE(flags.acceleratedCrop);
}

TEST_F(PatternFileTest, HeaderEndsOnceTheFourIdentityKeysWereGiven) {
    // No StructureVersion or Version: every line up to the first block counts.
    const TPatternFile partial = Master(
        "FileVersion = 10\nCCD = X\nSupportsGetKeepCleanTimeFunction = 1\n"
        "SupportsStartUpTimeFunction = 1;\n" +
        Block("SIHSIN"));
    // Two of the four keys are missing, so the header stays open until the first block and both
    // flags are still reached. The semicolon after the second value does not spoil it.
    EXPECT_EQ(partial.GetError(), kPatternFileOK);
    EXPECT_TRUE(HeaderFlags(partial).keepClean);
    EXPECT_TRUE(HeaderFlags(partial).startUp);
    EXPECT_EQ(partial.HasPattern("SIHSIN"), kPatternFileOK);

    // A flag after the last of the four is not read; a key line without "=" counts for nothing.
    const TPatternFile late = Master(
        "FileVersion = 1\nStructureVersion\nStructureVersion = 1\nVersion = 1\nCCD = X\n"
        "SupportsAcceleratedCropMode = 1\n" +
        Block("SIHSIN"));
    // CCD is the fourth key to be given, so the header ends with that line although the first
    // block has not come yet. The block list is not affected and is read as usual.
    EXPECT_FALSE(HeaderFlags(late).acceleratedCrop);
    EXPECT_EQ(late.GetError(), kPatternFileOK);
}

TEST_F(PatternFileTest, OnlyOpeningLinesOfSixLetterNamesAreListed) {
    // Each rejected name fails for one reason: a blank before the bracket, an opening and a
    // closing on one line, a name of five letters. SUBBLK, checked below, is nested in the one
    // block that counts.
    const TPatternFile master = Master(
        "// header\n"
        " <BLANKS><leading blank>\n<\\BLANKS>\n"
        "<INLINE><\\INLINE>\n"
        "<SHORT>\n<\\SHORT>\n" +
        Block("KIHLIN"));
    EXPECT_EQ(master.GetError(), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("KIHLIN"), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("BLANKS"), kPatternFileNotListed);
    EXPECT_EQ(master.HasPattern("INLINE"), kPatternFileNotListed);
    EXPECT_EQ(master.HasPattern("SUBBLK"), kPatternFileNotListed);
}

TEST_F(PatternFileTest, StatusTellsWhyThereIsNoUsableList) {
    struct Case {
        const char* name;
        std::string text;
        int32_t status;
    };
    // 254 blocks fit and 300 do not. The unclosed case is the less obvious one: SIHSIN is
    // complete, but the open block after it makes the whole list unusable, so even SIHSIN is not
    // found. The name VS-allup has eight characters and so leaves a master's list empty.
    const Case cases[] = {
        {"254 blocks", Blocks(254), kPatternFileOK},
        {"300 blocks", Blocks(300), kPatternFileListFull},
        {"last block unclosed", Block("SIHSIN") + "<FIHSIN>\n<LB1>\n", kPatternFileNoBlockList},
        {"no six-letter block", "<VS-allup>\n<\\VS-allup>\n", kPatternFileNoBlockList},
        {"empty file", "", kPatternFileNoBlockList},
    };
    for (const Case& c : cases) {
        const TPatternFile master = Master(c.text);
        EXPECT_EQ(master.GetError(), c.status) << c.name;
        // A look-up on a file without a usable list answers its status.
        if (c.status != kPatternFileOK) {
            // The reason is passed on unchanged, so a caller can tell a broken or absent list from
            // a name that is merely not in it.
            EXPECT_EQ(master.HasPattern("SIHSIN"), c.status) << c.name;
        }
    }
    const TPatternFile many = Master(Blocks(254));
    // Numbering starts at 0, so B00253 is the last of the 254 blocks and proves that the list was
    // filled to its end.
    EXPECT_EQ(many.HasPattern("B00253"), kPatternFileOK);
}

TEST_F(PatternFileTest, AbsentFileKeepsTheHeaderDefaults) {
    const TPatternFile absent("no-such-master.mst", Ini().c_str(), nullptr, true);
    EXPECT_EQ(absent.GetError(), kPatternFileNoBlockList);
    EXPECT_EQ(absent.HasPattern("SIHSIN"), kPatternFileNoBlockList);
    // The flag starts as true so that the false below shows the query writes the default even when
    // it answers an error.
    bool flag = true;
    EXPECT_EQ(absent.SupportsGetKeepCleanTimeFunction(flag), kPatternFileNoBlockList);
    EXPECT_FALSE(flag);
}

// The status does not show that the reading was cut short: blocks closed before the long line are
// listed and the file counts as OK, but later ones are reported as not listed.
TEST_F(PatternFileTest, OverLongLineEndsTheReadingLikeTheEndOfTheFile) {
    const std::string longLine(300, 'x');
    const TPatternFile master = Master(Block("SIHSIN") + longLine + "\n" + Block("FIHSIN"));
    EXPECT_EQ(master.GetError(), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("SIHSIN"), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("FIHSIN"), kPatternFileNotListed);

    // In the header it ends the header; the list then finds nothing.
    const TPatternFile header = Master("FileVersion = 1\n" + longLine + "\n" + Block("SIHSIN"));
    // The reading is not taken up again after the header, so the block that follows is out of
    // reach for the list as well.
    EXPECT_EQ(header.GetError(), kPatternFileNoBlockList);
}

// The last argument asks for the list. Without it GetError still answers OK, so that status alone
// does not mean that names can be looked up; the look-up has its own answer for this case.
TEST_F(PatternFileTest, LookUpWithoutARequestedListIsRefused) {
    const TPatternFile master(Write(Block("SIHSIN")).c_str(), Ini().c_str(), nullptr, false);
    EXPECT_EQ(master.GetError(), kPatternFileOK);
    EXPECT_EQ(master.HasPattern("SIHSIN"), kPatternFileListNotRead);
    const TPatternBlockFile channel(Write(Block("VS-im")).c_str(), Ini().c_str(), nullptr, false);
    EXPECT_EQ(channel.HasBlock("VS-im"), kPatternFileListNotRead);
}

// This reader takes names of any length from two characters on, where a master's list wants
// exactly six. Letter case counts in both.
TEST_F(PatternFileTest, BlockFileListsNamesOfTwoOrMoreCharacters) {
    const TPatternBlockFile channel("PATC97_2N.txt", nullptr, nullptr, true);
    EXPECT_EQ(channel.GetError(), kPatternFileOK);
    EXPECT_EQ(channel.HasBlock("VS-allup"), kPatternFileOK);
    EXPECT_EQ(channel.HasBlock("HS-EXP2N0.5-HR"), kPatternFileOK);
    EXPECT_EQ(channel.HasBlock("VS-imH"), kPatternFileNotListed);
    EXPECT_EQ(channel.HasBlock("vs-allup"), kPatternFileNotListed);

    const TPatternBlockFile shortNames(Write("<X>\n<\\X>\n<VS>\n<\\VS>\n").c_str(), Ini().c_str(),
                                       nullptr, true);
    EXPECT_EQ(shortNames.HasBlock("VS"), kPatternFileOK);
    EXPECT_EQ(shortNames.HasBlock("X"), kPatternFileNotListed);
}

TEST_F(PatternFileTest, HeaderGivesVersionsAndSensorName) {
    const TPatternFile master("mstr+emccd512.mst", nullptr, nullptr, true);
    int32_t fileVersion = 0;
    int32_t structureVersion = 0;
    int32_t version = 0;
    EXPECT_EQ(master.GetVersions(fileVersion, structureVersion, version), kPatternFileOK);
    EXPECT_EQ(fileVersion, 10);
    EXPECT_EQ(structureVersion, 2);
    EXPECT_EQ(version, 3);
    std::string sensor;
    EXPECT_EQ(master.GetCCD(sensor), kPatternFileOK);
    EXPECT_EQ(sensor, " EMCCD512");  // as written after "="

    // Keys not given keep 1 and empty; a value without digits reads as 0.
    const TPatternFile partial = Master("FileVersion = ;\n" + Block("SIHSIN"));
    partial.GetVersions(fileVersion, structureVersion, version);
    // The variables still hold 10, 2 and 3 from the archive file, so the values here show that all
    // three are written. The 0 comes from a key that was given without digits; the two 1s are
    // defaults of keys not given.
    EXPECT_EQ(fileVersion, 0);
    EXPECT_EQ(structureVersion, 1);
    EXPECT_EQ(version, 1);
    partial.GetCCD(sensor);
    EXPECT_EQ(sensor, "");
}

namespace {

// A block whose loop level 2 has five sub-blocks of 2, 2, 2, 3 and 5 instruction lines before
// TARGET (3 lines) and an EMPTY one; level 1 has one sub-block of its own.
std::string CountedBlock() {
    std::string text = "<SIHCIN><tracks>\n<LB1>\n<READROWS>\nHS\t1\nHS\t1\n<\\READROWS>\n<\\LB1>\n";
    text += "<LB2>\n";
    // The lines before each sub-block add up to its position: SUB4 comes after 2 + 2 + 2 + 3 = 9
    // lines and TARGET after 5 more, at 14.
    const int lines[] = {2, 2, 2, 3, 5};
    for (int block = 0; block < 5; ++block) {
        const std::string name = "SUB" + std::to_string(block);
        // Each sub-block carries a comment line that must not count; if it did, TARGET would come
        // out at 19 instead of 14.
        text += "<" + name + ">\n// comment\n";
        for (int line = 0; line < lines[block]; ++line) {
            text += "VS-im\t1\t0\t0\t0\t0\n";
        }
        text += "<\\" + name + ">\n";
    }
    text += "<TARGET>\nA\t1\nB\t2\nC\t3\n<\\TARGET>\n<EMPTY>\n<\\EMPTY>\n<\\LB2>\n<\\SIHCIN>\n";
    return text;
}

}  // namespace

TEST_F(PatternFileTest, SubBlockPositionAndLengthCountInstructionLines) {
    TPatternFile master = Master(Block("SIHSIN") + CountedBlock());
    int32_t lines = -1;
    EXPECT_EQ(master.FindSubBlock("SIHCIN", 2, "TARGET", lines), kPatternFileOK);
    // The position counts instruction lines within the asked level, so the two lines of READROWS
    // in level 1 do not add to it.
    EXPECT_EQ(lines, 14);
    EXPECT_EQ(master.FindSubBlock("SIHCIN", 1, "READROWS", lines), kPatternFileOK);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(master.CountSubBlockLines("SIHCIN", 2, "TARGET", lines), kPatternFileOK);
    EXPECT_EQ(lines, 3);
    // A sub-block that is present but has no lines gives the same result 1 as one that is not
    // found. FindSubBlock is the call that can tell the two apart.
    EXPECT_EQ(master.CountSubBlockLines("SIHCIN", 2, "EMPTY", lines), 1);
    EXPECT_EQ(lines, 0);

    struct Miss {
        const char* block;
        int32_t level;
        const char* subBlock;
        int32_t result;
    };
    // FindSubBlock tells an unlisted block from a missing level or sub-block, while
    // CountSubBlockLines answers 1 for all three. TARGET does exist in level 2, so the second case
    // fails if the search runs on past the end of level 1.
    const Miss misses[] = {
        {"FIHSIN", 2, "TARGET", kPatternFileNotListed},
        {"SIHCIN", 1, "TARGET", 1},  // not in that level: its closing line stops the search
        {"SIHCIN", 3, "TARGET", 1},  // no such level
    };
    for (const Miss& miss : misses) {
        // The -1 makes sure that the 0 checked below was written by the failed query and is not
        // left from an earlier one.
        lines = -1;
        EXPECT_EQ(master.FindSubBlock(miss.block, miss.level, miss.subBlock, lines), miss.result)
            << miss.block << " " << miss.level;
        EXPECT_EQ(lines, 0);
        EXPECT_EQ(master.CountSubBlockLines(miss.block, miss.level, miss.subBlock, lines), 1);
    }
    // Queries may come in any order: each starts from the top of the file.
    EXPECT_EQ(master.FindSubBlock("SIHCIN", 2, "SUB4", lines), kPatternFileOK);
    EXPECT_EQ(lines, 9);

    TPatternFile unlisted(Write(CountedBlock()).c_str(), Ini().c_str(), nullptr, false);
    // The file does contain the sub-block, but without a list the query is refused before its
    // contents matter.
    EXPECT_EQ(unlisted.FindSubBlock("SIHCIN", 2, "TARGET", lines), kPatternFileListNotRead);
    TPatternFile absent("no-such-master.mst", Ini().c_str(), nullptr, true);
    EXPECT_EQ(absent.CountSubBlockLines("SIHCIN", 2, "TARGET", lines), kPatternFileNoBlockList);
}

TEST_F(PatternFileTest, ArchiveMasterBlocksHaveTheirSubBlocks) {
    TPatternFile master("mstr+emccd512.mst", nullptr, nullptr, true);
    int32_t lines = 0;
    // The same sub-block name can stand in several blocks and levels, with a different number of
    // lines in each: READROWS has 3 lines here and 5 in SEHSNK below.
    EXPECT_EQ(master.CountSubBlockLines("SIHCIN", 1, "READROWS", lines), kPatternFileOK);
    EXPECT_EQ(lines, 3);
    // KEEPCLN, EXPOSE, ENDDUMP, BLOCK5D, PIXEL, ROWEND, SKIPROWS, FIRSTROWS and READROWS come
    // first: 1 + 3 + 1 + 1 + 2 + 2 + 3 + 3 + 3 lines.
    EXPECT_EQ(master.FindSubBlock("SIHCIN", 1, "DUMPROWS", lines), kPatternFileOK);
    EXPECT_EQ(lines, 19);
    // After FTSTART and BLOCK2.
    EXPECT_EQ(master.FindSubBlock("FIHCIN", 4, "BLOCK2A", lines), kPatternFileOK);
    EXPECT_EQ(lines, 3);
    // A note and a tag word inside a block are no instruction lines.
    EXPECT_EQ(master.CountSubBlockLines("SEHSNK", 1, "READROWS", lines), kPatternFileOK);
    EXPECT_EQ(lines, 5);
    EXPECT_EQ(master.FindSubBlock("SEHSNK", 2, "FRAME", lines), kPatternFileOK);
    EXPECT_EQ(lines, 0);
}
