// The main program writer and the memory images: a scheme of the archive's master file placed
// with the archive's channel patterns (a golden text), the placement rules, the pattern-memory
// limit, the debug copies, and the MIF conversion of main and loop program texts.
#include <gtest/gtest.h>

#include <bitset>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pattern/MifImage.h"
#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "support/FileContents.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;

// Build's step of taking a master block: copies of its loop levels become the generator's.
bool SelectScheme(TPatternGenerator& generator, std::string_view code) {
    // The first entry whose name matches is taken and the search ends there.
    for (int32_t position = 0; position < generator.GetMasterCount(); ++position) {
        const TTrigger& entry = *generator.GetMasterEntry(position);
        if (PatternText::EqualsIgnoringCase(entry.GetName(), code)) {
            for (const auto& loopBlock : entry.GetLoopBlocks()) {
                // Added behind whatever the generator already holds, so the caller starts from one
                // without loop blocks.
                generator.GetLoopBlocks()->Add(std::make_unique<TLoopBlock>(*loopBlock));
            }
            return true;
        }
    }
    return false;
}

// The archive's PCI head files: channel 2G at 10 MHz, the external-trigger image scheme, with
// the bit-4 switch, and a head model whose sensor takes the dump flag in bit 28.
void LoadExternalImageScheme(TPatternGenerator& generator) {
    generator.Allocate(0);
    // An ASSERT that fails here leaves only this helper; the calling test goes on and fails at its
    // own checks.
    ASSERT_EQ(generator.LoadChannelPatterns(0, "PATC97_2G.txt", nullptr), 0);
    ASSERT_EQ(generator.LoadMasterFile("mstr+emccd512.mst", nullptr), 0);
    // The scheme has to be selected before the program is written, because the writer goes through
    // the generator's own loop blocks, not the master entries.
    ASSERT_TRUE(SelectScheme(generator, "SEHSIN"));
    generator.SetSpeedKey("2G10");
    generator.SetSpeedKeySuffix("");
    generator.SetVSTimingCode(2);
    generator.SetSecondTimingCode(6);
    TPatternBuildSettings& settings = generator.BuildSettings();
    settings.triggerMode = 1;
    settings.bit4Enable = true;
    settings.family.isDravo = true;
    settings.headModel = "DV-LD,DD";
}

// Level 0 of SEHSIN: VS-allup (control 0x081), HS-EXP (0x102), PDT (0x004), VS-im (0x240, the
// second timing code), VH, HS-VH, HS (0x404), HV.
const char* const kExternalImageProgram =
    "00000010 00000000 00010000 00000000 01000001 00000011         00\n"
    "00000010 00000000 00010000 00000000 01000001 00000110         01\n"
    "00000010 00000000 00010000 00000000 01000001 00001100         02\n"
    "00010010 00000000 00010000 00000000 01000001 00001001         03\n"
    "00000000 00000000 00010000 00000000 00000011 00010000         04\n"
    "00000000 00000000 00010000 00000000 00000110 00010000         05\n"
    "00010000 00000000 00010000 00000000 00000111 00010000         06\n"
    "00000000 00000000 00010100 00000001 00100000 00000000         07\n"
    "00010000 00000000 00010100 00000011 00100000 00000000         08\n"
    "00000110 00000000 00010010 00000000 00000000 00000011         09\n"
    "00000110 00000000 00010010 00000000 00000000 00000110         0a\n"
    "00000110 00000000 00010010 00000000 00000000 00001100         0b\n"
    "00010110 00000000 00010010 00000000 00000000 00001001         0c\n"
    "00000011 00000000 00010000 00000000 00000000 00000011         0d\n"
    "00010011 00000000 00010000 00000000 00000100 00000011         0e\n"
    "00000010 00000000 00010000 00000100 00000100 00000000         0f\n"
    "00010010 00000000 00010000 00000100 00001000 00000000         10\n"
    "00000001 00000000 00000000 00000110 00100100 00000000         11\n"
    "00010001 00000001 00000000 00000010 00101000 00000000         12\n"
    "00000011 00000000 00010000 00000000 00000100 00000000         13\n"
    "00010011 00000000 00010000 00000000 00000100 00000011         14\n"
    "-1\n";

// A generator whose channel 0 holds patterns written by the test and whose level 0 is made of
// blocks of instruction lines.
class MainProgramTest : public ::testing::Test {
protected:
    MainProgramTest() {
        std::ofstream(mFolder / "detector.ini") << "[System]\nTryDir=1\n";
        // Only an empty generator is prepared. Tests collect patterns and blocks first, and Write
        // loads them in one go.
        mGenerator.Allocate(0);
    }

    // `rows` rows of a pattern whose rows all have bit `bit` set.
    void AddPattern(const std::string& name, int rows, int bit = 0) {
        std::string text = "<" + name + ">\n";
        for (int row = 0; row < rows; ++row) {
            // Gives 48 digits with bit 47 first, so the digit at index 3 below is bit 44, the mark
            // of a pattern's last row. A distinct `bit` lets a test see which pattern was placed.
            std::string digits = std::bitset<48>(uint64_t{1} << bit).to_string();
            if (row == rows - 1) {
                digits[3] = '1';
            }
            text += digits + "\n";
        }
        // Patterns are appended in the order of the calls, which matters when two share a name.
        mPatterns += text + "<\\" + name + ">\n";
    }
    // Each string is one instruction line: name, repeat and control bits. The block goes into the
    // fixture's own level 0 and reaches the generator only when Write copies it.
    void AddBlock(const std::string& name, const std::vector<std::string>& instructions) {
        TBlock block;
        block.SetName(name);
        for (const std::string& line : instructions) {
            TLoopInst instruction;
            instruction.Parse(line);
            block.AddInstruction(instruction);
        }
        // The count is set separately from the instructions, so it must follow the list;
        // PatternMemoryTakes511Words does the same when it adds a third one by hand.
        block.SetCount(static_cast<int32_t>(instructions.size()));
        mLevel0.AddBlock(block);
    }
    // Meant for one call per test, since each call adds another copy of level 0 to the generator.
    // To write again after changing a setting, tests call WriteMainProgram directly.
    int32_t Write() {
        const fs::path file = mFolder / "patterns.txt";
        // The temporary stream closes the file at the end of the statement, so the load below
        // reads it complete.
        std::ofstream(file) << mPatterns;
        EXPECT_EQ(
            mGenerator.LoadChannelPatterns(0, file.c_str(), (mFolder / "detector.ini").c_str()), 0);
        mGenerator.GetLoopBlocks()->Add(std::make_unique<TLoopBlock>(mLevel0));
        return mGenerator.WriteMainProgram();
    }
    // Splits the program into lines, with the end line "-1" as the last, so a program of n words
    // gives n + 1 lines.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string_view text = mGenerator.GetMainProgram();
        while (!text.empty()) {
            const size_t end = text.find('\n');
            lines.emplace_back(text.substr(0, end));
            // A last line without a newline is taken whole and empties the view, which ends the
            // loop.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        return lines;
    }

    OrvelTest::TempDirectory mFolder{"orvel-mainprogram-"};
    TPatternGenerator mGenerator;
    // The pattern file's text, gathered by AddPattern and written to disk by Write.
    std::string mPatterns;
    TLoopBlock mLevel0;
};

// Bits 40 to 43 of a main-program line.
int TimingCodeOf(const std::string& line) {
    // Digits 4 to 7 of the first group, after the one that marks a last row: "00010010" gives
    // 0010, so 2. It needs a word line, as "-1" is too short for the substring.
    return std::stoi(line.substr(4, 4), nullptr, 2);
}

}  // namespace

TEST(MainProgram, ExternalImageSchemeOfTheArchiveGivesItsGoldenText) {
    TPatternGenerator generator;
    LoadExternalImageScheme(generator);
    EXPECT_EQ(generator.WriteMainProgram(), TPatternGenerator::kMainProgramWritten);
    ASSERT_TRUE(generator.HasMainProgram());
    // The whole text is compared, so a change in the order of placement, an address, a flag or the
    // end line shows up here.
    EXPECT_EQ(generator.GetMainProgram(), kExternalImageProgram);
    EXPECT_EQ(generator.GetMissingPatternName(), "");
}

TEST(MainProgram, DebugSwitchWritesTheTextAndItsImageToTheDebugFolder) {
    OrvelTest::TempDirectory dataHome("orvel-datahome-");
    const OrvelTest::ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.Path().c_str());
    TPatternGenerator generator;
    LoadExternalImageScheme(generator);
    // Switched on only after the scheme is loaded; the writer looks at it on each call.
    generator.BuildSettings().debugFiles = true;

    // The folder is not made by the writer: without it nothing is written, and nothing fails.
    EXPECT_EQ(generator.WriteMainProgram(), 0);
    EXPECT_FALSE(fs::exists(dataHome / "OrvelAurix"));

    fs::create_directories(dataHome / "OrvelAurix");
    // The second call on the same generator, with only the folder added, must give the same
    // program as the first.
    EXPECT_EQ(generator.WriteMainProgram(), 0);
    EXPECT_EQ(OrvelTest::ReadWholeFile(dataHome / "OrvelAurix" / "mypb.txt"),
              kExternalImageProgram);
    const std::string image = OrvelTest::ReadWholeFile(dataHome / "OrvelAurix" / "ram_pl.mif");
    EXPECT_EQ(image, TMifImage().Format(kExternalImageProgram, TMifGeometry::mainProgram));
    // The image writes the six bytes of a word in reverse: the text's first line ends with
    // 01000001 00000011 and the image starts with 00000011 01000001.
    EXPECT_TRUE(image.starts_with(
        "WIDTH=48;\nDEPTH=512;\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=BIN;\nCONTENT BEGIN\n"
        "000 : 000000110100000100000000000100000000000000000010;\n"))
        << image;
    // The program has 21 words, 000 to 014, and "-1" takes no address. One range line fills the
    // remaining words up to 1ff with zeros.
    EXPECT_TRUE(
        image.ends_with("014 : 000000110000010000000000000100000000000000010011;\n"
                        "[015..1ff] : " +
                        std::string(48, '0') + ";\nEND;"))
        << image;
}

TEST_F(MainProgramTest, PatternsArePlacedOncePerNameAndFlagSet) {
    // Stored with the speed key in its name. The block asks for plain "hs", which finds it only
    // because the generator appends the key.
    AddPattern("VS-im", 2);
    AddPattern("HS2G10", 3);
    mGenerator.SetSpeedKey("2G10");
    mGenerator.SetVSTimingCode(2);
    mGenerator.SetSecondTimingCode(6);
    // Five instructions but three placements: names match in any case, so the third and fifth
    // reuse earlier words, while the fourth has control bit 9 and is a new flag set.
    AddBlock("READ", {"VS-im 1 00000000", "hs 1 01000000", "VS-IM 1 00000000",
                      "VS-im 1 001000000000", "HS 1 01000000"});
    ASSERT_EQ(Write(), 0);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u + 3u + 2u + 1u);
    EXPECT_EQ(TimingCodeOf(lines[0]), 2);
    EXPECT_EQ(TimingCodeOf(lines[5]), 6);           // placed again with control bit 9
    // Character 18 is the start of the third group, bits 31 to 24, since each group takes eight
    // digits and a space.
    EXPECT_EQ(lines[2].substr(18, 8), "00000010");  // control6 in bit 25
    EXPECT_EQ(lines[7], "-1");
}

TEST_F(MainProgramTest, LaterPatternOfOneNameIsWritten) {
    // The two versions differ in both length and bit, so the line count and the digits each show
    // which one was used.
    AddPattern("PDT", 1, 0);
    AddPattern("PDT", 2, 1);
    AddBlock("DUMP", {"PDT 1 0"});
    ASSERT_EQ(Write(), 0);
    const std::vector<std::string> lines = Lines();
    // Two rows and the end line; the first version would have given only two lines.
    ASSERT_EQ(lines.size(), 3u);
    // The last group, bits 7 to 0, after five groups of nine characters. Bit 1 belongs to the
    // later pattern.
    EXPECT_EQ(lines[0].substr(45, 8), "00000010");
}

TEST_F(MainProgramTest, ExposureWaitDropsControlBit2WhileTheShutterOpens) {
    AddPattern("PDT", 1);
    AddBlock("DUMP", {"PDT 1 00000000"});
    // Written in lower case, so the block's name must be recognised in any case. Its PDT differs
    // from the one in DUMP only in control bit 2.
    AddBlock("expwait", {"PDT 1 00000100"});
    ASSERT_EQ(Write(), 0);
    // Without a shutter time, the two flag sets differ and PDT is placed twice: two words and the
    // end line.
    EXPECT_EQ(Lines().size(), 3u) << "bit 2 kept: a second placement";

    mGenerator.SetShutterTimes(0.01f, 0.0f);
    // The loop blocks are unchanged and only the opening time is new, so the lost word comes from
    // that setting alone.
    ASSERT_EQ(mGenerator.WriteMainProgram(), 0);
    EXPECT_EQ(Lines().size(), 2u) << "bit 2 dropped: the placed pattern serves";
}

TEST_F(MainProgramTest, PatternMemoryTakes511Words) {
    // 255 + 256 = 511 words, the most that fit. C is loaded but not used by the block yet, so it
    // takes no space until the second half of the test.
    AddPattern("A", 255, 0);
    AddPattern("B", 256, 1);
    AddPattern("C", 1, 2);
    AddBlock("ALL", {"A 1 0", "B 1 0"});
    ASSERT_EQ(Write(), TPatternGenerator::kMainProgramWritten);
    const std::vector<std::string> lines = Lines();
    // 511 words and the end line.
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_TRUE(lines[0].ends_with("         00"));
    // The last word is at 510, or 1fe; the memory's last address, 1ff, stays free.
    EXPECT_TRUE(lines[510].ends_with("         1fe"));
    const std::string image =
        TMifImage().Format(mGenerator.GetMainProgram(), TMifGeometry::mainProgram);
    EXPECT_NE(image.find("1fe : "), std::string::npos);
    // With only one address left, the image has no fill line and ends right after the last word.
    EXPECT_EQ(image.find("1ff"), std::string::npos);
    EXPECT_TRUE(image.ends_with(";\nEND;"));

    // One word more: the memory is full and no stale program stays behind to be loaded.
    mGenerator.GetLoopBlocks()->At(0)->GetBlockPtr(1)->AddInstruction([] {
        TLoopInst instruction;
        instruction.Parse("C 1 0");
        return instruction;
    }());
    // The changes go into the generator's copy of the block, not into mLevel0, so WriteMainProgram
    // is called directly: Write would add the old level once more.
    mGenerator.GetLoopBlocks()->At(0)->GetBlockPtr(1)->SetCount(3);
    EXPECT_EQ(mGenerator.WriteMainProgram(), TPatternGenerator::kPatternMemoryFull);
    // The program of 511 words from the first call is dropped as well, not kept in place of the
    // one that failed.
    EXPECT_FALSE(mGenerator.HasMainProgram());
}

TEST_F(MainProgramTest, MissingPatternLeavesNoProgramAndKeepsTheFirstName) {
    OrvelTest::TempDirectory dataHome("orvel-datahome-");
    const OrvelTest::ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.Path().c_str());
    fs::create_directories(dataHome / "OrvelAurix");
    mGenerator.BuildSettings().debugFiles = true;
    AddPattern("PDT", 1);
    // The known pattern stands between two unknown ones, so the test sees both that the writer
    // goes on after the first miss and that the second miss does not replace the name.
    AddBlock("B", {"NOPE 1 0", "PDT 1 0", "ALSONOT 1 0"});
    EXPECT_EQ(Write(), TPatternGenerator::kPatternMissing);
    // The partial text goes only to the debug file and is not offered as a program.
    EXPECT_FALSE(mGenerator.HasMainProgram());
    EXPECT_EQ(mGenerator.GetMissingPatternName(), "NOPE");
    // The debug copy holds what could be placed.
    const std::string copy = OrvelTest::ReadWholeFile(dataHome / "OrvelAurix" / "mypb.txt");
    // PDT sits at address 00: the missing pattern before it took none.
    EXPECT_TRUE(copy.ends_with("00\n-1\n")) << copy;
}

TEST_F(MainProgramTest, EmptyLevelGivesTheEndLineAndAFullFill) {
    // No patterns and no blocks were added, but the generator does have a level, so a program is
    // written that consists of the end line alone.
    EXPECT_EQ(Write(), 0);
    EXPECT_EQ(mGenerator.GetMainProgram(), "-1\n");
    EXPECT_EQ(TMifImage().Format("-1\n", TMifGeometry::mainProgram),
              "WIDTH=48;\nDEPTH=512;\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=BIN;\nCONTENT BEGIN\n"
              "[000..1ff] : " +
                  std::string(48, '0') + ";\nEND;");

    // Never allocated, unlike the fixture's generator. The result is 0 here too, so only
    // HasMainProgram tells whether there is a program.
    TPatternGenerator released;
    EXPECT_EQ(released.WriteMainProgram(), 0);  // no loop blocks: nothing written
    EXPECT_FALSE(released.HasMainProgram());
}

TEST_F(MainProgramTest, PatternNamesCarryTheSpeedKeyWhereTheSpeedMatters) {
    // The key and the suffix are separate parts of a name, and the cases below show patterns that
    // get both, only the suffix, or neither.
    mGenerator.SetSpeedKey("2N3");
    mGenerator.SetSpeedKeySuffix("-HR");
    struct Case {
        const char* instruction;
        bool ovida;
        int32_t list;
        bool kolm;
        const char* name;
    };
    // The reduction of hs-rd to HS depends on the pattern list: list 0 drops the ending and list 1
    // keeps it. "HBIN22N3-HR" is HBIN2 followed by 2N3 and -HR. VH takes the suffix only with the
    // kolm flag, and VS-IM takes nothing even then.
    const Case cases[] = {
        {"hs-rd", true, 0, false, "HS2N3-HR"},
        {"hs-rd", true, 1, false, "HS-RD2N3-HR"},
        {"hs-amp-pob", true, 0, false, "HS2N3-HR"},
        {"preexp", false, 0, false, "PREEXP2N3-HR"},
        {"hbin2", false, 0, false, "HBIN22N3-HR"},
        {"vh", false, 0, true, "VH-HR"},
        {"vh", false, 0, false, "VH"},
        {"vs-im", false, 0, true, "VS-IM"},
    };
    for (const Case& c : cases) {
        TPatternBuildSettings& settings = mGenerator.BuildSettings();
        // Each case sets all three values, so nothing carries over from the one before.
        settings.family.isOvida = c.ovida;
        settings.family.isKolmXL = c.kolm;
        settings.currentPatternList = c.list;
        TLoopInst instruction;
        instruction.Parse(c.instruction);
        EXPECT_EQ(mGenerator.BuildPatternName(instruction), c.name) << c.instruction;
    }
}

TEST(MifImage, LoopLevelsSwapByteOrderAndDropTheirSpareBits) {
    const std::string line = "10000001 01000010 00100100 00011000        00 81h 1824\n-1\n";
    // Four different bytes, so that any other order of them would give a different image.
    const std::string a = "10000001", b = "01000010", c = "00100100", d = "00011000";
    const std::string level0 = TMifImage().Format(line, TMifGeometry::loopLevel0);
    EXPECT_NE(level0.find("WIDTH=29;\nDEPTH=128;"), std::string::npos);
    // The bytes are swapped within each pair, a b c d becoming b a d c, and the top three of the
    // 32 bits are cut to leave 29. With 128 words, addresses need only two hex digits.
    EXPECT_NE(level0.find("00 : " + (b + a + d + c).substr(3) +
                          ";\n[01..7f] : " + std::string(29, '0') + ";\nEND;"),
              std::string::npos)
        << level0;
    const std::string upper = TMifImage().Format(line, TMifGeometry::upperLoopLevels);
    // The upper levels use the same byte order but cut five bits, which leaves 27.
    EXPECT_NE(upper.find("00 : " + (b + a + d + c).substr(5) + ";\n"), std::string::npos);

    // A main word with only bit 0 set: its image begins with the low byte.
    std::string word;
    word.append(40, '0').append("00000001");
    std::string text;
    // Puts the spaces between the groups, as in a program line.
    for (size_t group = 0; group < 6; ++group) {
        text += word.substr(group * 8, 8) + " ";
    }
    const std::string image =
        TMifImage().Format(text + "        00\n-1\n", TMifGeometry::mainProgram);
    EXPECT_NE(image.find("000 : 00000001" + std::string(40, '0') + ";"), std::string::npos);
}

TEST(MifImage, OverlongLineGivesTheMessageAndLinesPastTheTextAreEmpty) {
    const std::string longLine(600, '1');
    EXPECT_EQ(TMifImage().Format(longLine + "\n-1\n", TMifGeometry::mainProgram),
              TMifImage::kLineTooLong);
    const TMifImage image;
    // Lines count from zero, and neither the carriage return nor the newline is part of the
    // result.
    EXPECT_EQ(image.GetLine(1, "first\r\nsecond\n"), "second");
    EXPECT_EQ(image.GetLine(0, "first\r\nsecond\n"), "first");
    EXPECT_EQ(image.GetLine(5, "first\nsecond\n"), "");
    EXPECT_EQ(image.GetLine(0, longLine), "");
    EXPECT_EQ(image.GetLine(-1, "x"), "");
    // A text without its end line ends where the text does.
    const std::string unended =
        TMifImage().Format("00000000 00000000 00000000 00000000 00000000 00000001         00\n",
                           TMifGeometry::mainProgram);
    // The single word is at 000 and the fill starts right behind it, just as if "-1" had followed.
    EXPECT_NE(unended.find("[001..1ff]"), std::string::npos) << unended;
}
