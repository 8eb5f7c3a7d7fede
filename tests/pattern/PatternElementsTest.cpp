// The sequencer program elements: the fixed arrays, the tree readers of a master file, loop
// instruction lines, pattern rows and their instruction words and durations, and the two line
// forms of the program texts.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "pattern/ElementArrays.h"
#include "pattern/LoopInst.h"
#include "pattern/Pattern.h"
#include "pattern/PatternLineReader.h"
#include "pattern/ProgramLines.h"
#include "pattern/Trigger.h"

namespace {

// A row of 48 digits with bit 44 set when `last`, and `code` in bits 40 to 43.
std::string Row(int64_t bits, int code = 0, bool last = false) {
    // The code is shifted in without a mask, so it must stay within 0 to 15: 16 would already land
    // on bit 44, the end mark. Row(0, 3, true) sets bits 40, 41 and 44.
    const int64_t word = bits | (int64_t{code} << 40) | (last ? int64_t{1} << 44 : 0);
    std::string row;
    // Digits go out from the highest bit down, so the leftmost digit is bit 47. The tab follows
    // bits 40, 32, 24, 16 and 8 but not bit 0, which gives six groups of eight without a trailing
    // tab.
    for (int bit = 47; bit >= 0; --bit) {
        row += ((word >> bit) & 1) != 0 ? '1' : '0';
        if (bit % 8 == 0 && bit > 0) {
            row += '\t';
        }
    }
    return row;
}

// The stream and the reader end with this call while the pattern is returned by value, so the
// words have to be held by the pattern itself. Text after the row that ends the pattern stays
// unread and is lost with the stream.
TPattern ReadPattern(const std::string& rows, const std::string& name = "P") {
    std::istringstream stream(rows);
    TPatternLineReader reader(stream);
    TPattern pattern(name);
    pattern.ReadWords(reader);
    return pattern;
}

// Word numbers start at 1. A failed GetWord is reported here through the expectation but does not
// stop the test, and -1 as the start value keeps an unwritten result from passing for an empty
// word.
int64_t WordOf(const TPattern& pattern, int32_t n, const TPatternWordRules& rules = {}) {
    int64_t word = -1;
    EXPECT_EQ(pattern.GetWord(n, rules, word), 0);
    return word;
}

// The one is widened before the shift because the tests go up to bit 47, which a 32-bit int cannot
// hold.
int64_t Bit(int bit) {
    return int64_t{1} << bit;
}

}  // namespace

// Both arrays hand out the slot index on Add, 0 to 128, and answer -1 for the 130th element
// instead of growing. At tells an index outside the used slots by a null pointer in one array and
// by 0 in the other.
TEST(ElementArrays, HoldAtMost129ElementsAndAnswerNoneOutsideTheUsedSlots) {
    BSIArrayAsVector<TLoopInst> array;
    EXPECT_EQ(array.GetItemsInContainer(), 0u);
    for (int32_t index = 0; index < 129; ++index) {
        ASSERT_EQ(array.Add(std::make_unique<TLoopInst>()), index);
    }
    EXPECT_EQ(array.Add(std::make_unique<TLoopInst>()), -1);
    EXPECT_EQ(array.GetItemsInContainer(), 129u);
    EXPECT_NE(array.At(128), nullptr);
    EXPECT_EQ(array.At(129), nullptr);
    EXPECT_EQ(array.At(-1), nullptr);

    BSArrayAsVector words;
    // The stored values run from 1 to 129, so none of them equals the 0 that At gives for an index
    // outside the array.
    for (int32_t index = 0; index < 129; ++index) {
        ASSERT_EQ(words.Add(index + 1), index);
    }
    EXPECT_EQ(words.Add(7), -1);
    EXPECT_EQ(words.At(129), 0);
    EXPECT_EQ(words.At(-1), 0);
}

// Slots carry no fixed identity: after Detach(0) on A, B, C the former slot 1 is slot 0. Code that
// keeps an index across a Detach would therefore reach another element.
TEST(ElementArrays, DetachKeepsTheElementAliveAndMovesTheOthersDown) {
    BSIArrayAsVector<TPattern> array;
    for (const char* name : {"A", "B", "C"}) {
        array.Add(std::make_unique<TPattern>(name));
    }
    // Ownership passes to the caller, so the pattern can still be read after it has left the
    // array.
    const std::unique_ptr<TPattern> first = array.Detach(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "A");
    EXPECT_EQ(array.GetItemsInContainer(), 2u);
    EXPECT_EQ(array.At(0)->GetName(), "B");
    EXPECT_EQ(array.At(1)->GetName(), "C");
    // Two elements remain in slots 0 and 1, so index 2 is already past the used ones and gives
    // null instead of an element.
    EXPECT_EQ(array.Detach(2), nullptr);
}

TEST(LoopInst, InstructionLinesFillTheirFields) {
    struct Case {
        const char* line;
        const char* name;
        const char* repeat;
        int32_t control, classes, counterA, counterB;
        bool parsed;
    };
    // The bit words are read as binary: 001001000000 is 0x240, and words left out give 0. In 0x1
    // the x holds a place as a zero digit, giving 001 or 1. In the sixth word 0120 the 2 stops the
    // number after 01, giving 1; as a zero digit it would have given 4. A name in angle brackets
    // is accepted as a line but leaves the other fields empty, while a leading backslash makes
    // Parse fail.
    const Case cases[] = {
        {"HS\t100\t01000000\t00000110\t001000000\t00000000", "HS", "100", 64, 6, 64, 0, true},
        {"  VS-im YBIN 001001000000 00001000", "VS-im", "YBIN", 0x240, 8, 0, 0, true},
        {"<TAG>\t5\t11111111\t1\t1\t1", "<TAG>", "", 0, 0, 0, 0, true},
        {"HS 1 0x1 1 1 0120", "HS", "1", 1, 1, 1, 1, true},  // other digits count as 0; word 6 ends
        {"   \\HS 1 1 1 1 1", "", "", 0, 0, 0, 0, false},
        {"AVERYLONGPATTERNNAMEOFMORETHAN31CHARACTERS 7", "AVERYLONGPATTERNNAMEOFMORETHAN3", "7", 0,
         0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // A new instruction for each line keeps fields set by one case from filling in for words
        // the next case leaves out.
        TLoopInst instruction;
        EXPECT_EQ(instruction.Parse(c.line), c.parsed) << c.line;
        EXPECT_EQ(instruction.GetPatternName(), c.name) << c.line;
        EXPECT_EQ(instruction.GetRepeatText(), c.repeat) << c.line;
        EXPECT_EQ(instruction.GetControlBits(), c.control) << c.line;
        EXPECT_EQ(instruction.GetClassFlags(), c.classes) << c.line;
        EXPECT_EQ(instruction.GetCounterFlagsA(), c.counterA) << c.line;
        EXPECT_EQ(instruction.GetCounterFlagsB(), c.counterB) << c.line;
    }
}

// The three endings differ in what they count: a row with bit 44 set is itself the last word,
// while a closing line or a negative number adds no word. Rows after any of them are not taken in.
TEST(Pattern, RowsEndAtTheMarkedRowAClosingLineOrANegativeNumber) {
    const TPattern marked =
        ReadPattern(Row(1) + "\n// comment\n" + Row(2, 0, true) + "\n" + Row(4) + "\n");
    EXPECT_EQ(marked.GetWordCount(), 2);
    // The mask keeps the low byte, so the end mark in bit 44 of this second row does not enter the
    // comparison.
    EXPECT_EQ(WordOf(marked, 2) & 0xFF, 2);

    const TPattern ended = ReadPattern(Row(1) + "\n-1\n" + Row(2) + "\n");
    EXPECT_EQ(ended.GetWordCount(), 1);
    const TPattern closed = ReadPattern(Row(1) + "\n<\\P>\n" + Row(2) + "\n");
    EXPECT_EQ(closed.GetWordCount(), 1);

    // Digits past the 48th set nothing; another character ends them.
    const TPattern digits = ReadPattern(std::string(48, '0') + "1111\n1x1\n-1\n");
    EXPECT_EQ(WordOf(digits, 1), 0);
    // The first digit of a row belongs to bit 47 however short the row is. In 1x1 the x stops the
    // reading, so the second 1 sets no lower bit.
    EXPECT_EQ(WordOf(digits, 2), Bit(47));
    int64_t word = 0;
    // Two rows were read, so 3 is the first number past the end and 0 lies before the first word;
    // both are refused with 1.
    EXPECT_EQ(digits.GetWord(3, {}, word), 1);
    EXPECT_EQ(digits.GetWord(0, {}, word), 1);
}

// The word count and the stored rows part ways here: 300 rows are counted, but the array has slots
// for 129 of them. A word number from 130 to 300 is still valid and is built on a zero row, not
// refused.
TEST(Pattern, RowsPastTheArrayAreCountedAndBuiltOnZero) {
    std::string rows;
    for (int row = 0; row < 300; ++row) {
        rows += Row(0x3) + "\n";
    }
    const TPattern pattern = ReadPattern(rows + "-1\n");
    EXPECT_EQ(pattern.GetWordCount(), 300);
    EXPECT_EQ(WordOf(pattern, 129), 0x3);
    EXPECT_EQ(WordOf(pattern, 130), 0);
    EXPECT_EQ(WordOf(pattern, 300), 0);
}

TEST(Pattern, FastClocksSpreadTheTimingCodeOverTheWords) {
    std::string rows;
    for (int row = 0; row < 5; ++row) {
        rows += Row(0) + "\n";
    }
    TPattern pattern = ReadPattern(rows + "-1\n");
    TPatternWordRules fast;
    fast.clockPeriod = 12.5f;
    // The lambda holds the pattern by reference, so each call rebuilds the words under the timing
    // code set just before it. One digit per word shows where a code lands as well as its size.
    const auto codes = [&] {
        std::string text;
        for (int32_t n = 1; n <= 5; ++n) {
            text += std::to_string((WordOf(pattern, n, fast) >> 40) & 0xF);
        }
        return text;
    };
    pattern.SetTimingCode(2);
    // Code 2 over five words puts 1 on the first two words and leaves the rest at 0, so words of
    // one pattern can carry different codes at this clock.
    EXPECT_EQ(codes(), "11000");
    pattern.SetTimingCode(7);
    EXPECT_EQ(codes(), "33333");
    // At the usual clock every word takes the code as it is.
    EXPECT_EQ((WordOf(pattern, 1) >> 40) & 0xF, 7);
}

TEST(Pattern, FlagsGoIntoTheirWordBitsUnderTheirRules) {
    TPattern pattern = ReadPattern(Row(0, 0, true) + "\n");
    // control6 0x40, control0 0x1, control1 0x2, control2 0x4, control7 0x80, control8 0x100,
    // control10 0x400.
    pattern.SetControlFlagsFromBits(0x5C7);
    // The row supplies bit 44; the other five bits come from the control flags, since a zero row
    // without flags builds a zero word. Every rule set below must keep these bits and may add one
    // more.
    const int64_t always = Bit(25) | Bit(8) | Bit(9) | Bit(13) | Bit(14) | Bit(44);
    struct Case {
        const char* name;
        TPatternWordRules rules;
        int64_t word;
    };
    // Each rule set changes a single setting from the defaults, so an extra bit can be traced to
    // that setting. Bit 4 has three separate causes here and bit 17 has two.
    TPatternWordRules bit4;
    bit4.bit4Enable = true;
    TPatternWordRules outputs;
    outputs.outputCount = 4;
    TPatternWordRules external;
    external.triggerMode = 7;
    TPatternWordRules triggered;
    triggered.triggerMode = 1;
    TPatternWordRules quell;
    quell.isUSBQuell = true;
    const Case cases[] = {
        {"plain", {}, always},
        {"bit-4 switch", bit4, always | Bit(4)},
        {"four outputs", outputs, always | Bit(4)},
        {"external exposure", external, always | Bit(4)},
        {"external trigger", triggered, always | Bit(17)},
        {"USB Quell", quell, always | Bit(17)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WordOf(pattern, 1, c.rules), c.word) << c.name;
    }
}

// Bit 28 depends on the head kind, the model text, the pattern name and the dump control together.
// With the control set, the name decides: pdt gets the bit and HS does not. The second head kind
// turns both answers round, and a model that does not match leaves the bit clear.
TEST(Pattern, Bit28MarksPixelDumpsOnDravoAndYsoltHeadsWithLDDD) {
    TPatternWordRules dravo;
    dravo.isDravo = true;
    // The model is written in small letters with a comma inside and still has to match, so the
    // comparison cannot be a plain one of equal strings.
    dravo.headModel = "dv-ld,dd";
    // Copying the first rule set keeps the matching model text, so the head kind is the one
    // difference between the two.
    TPatternWordRules ysolt = dravo;
    ysolt.isDravo = false;
    ysolt.isYsoltCCD = true;
    TPatternWordRules otherModel = dravo;
    otherModel.headModel = "DV-LD";

    TPattern pdt = ReadPattern(Row(0, 0, true) + "\n", "pdt");
    pdt.SetControlFlagsFromBits(0x004);
    TPattern shift = ReadPattern(Row(0, 0, true) + "\n", "HS");
    shift.SetControlFlagsFromBits(0x004);
    TPattern plain = ReadPattern(Row(0, 0, true) + "\n", "HS");
    EXPECT_NE(WordOf(pdt, 1, dravo) & Bit(28), 0);
    EXPECT_EQ(WordOf(shift, 1, dravo) & Bit(28), 0);
    EXPECT_NE(WordOf(plain, 1, dravo) & Bit(28), 0);  // neither dump control set
    EXPECT_EQ(WordOf(pdt, 1, ysolt) & Bit(28), 0);    // inverted
    EXPECT_NE(WordOf(shift, 1, ysolt) & Bit(28), 0);
    EXPECT_EQ(WordOf(pdt, 1, otherModel) & Bit(28), 0);
    EXPECT_EQ(pdt.GetName(), "pdt");  // names are compared, never changed
}

TEST(Pattern, DurationIsTheSumOfTheWordsClockPeriods) {
    TPattern pattern = ReadPattern(Row(0) + "\n" + Row(0) + "\n" + Row(0, 0, true) + "\n");
    pattern.SetTimingCode(12);
    // Code 12 makes a word last 1025 clock periods. Three rows at the default 25 ns give 3075
    // periods, or 76.875 microseconds.
    EXPECT_FLOAT_EQ(pattern.GetDuration({}), 3 * 1025 * 25e-9f);
    // Codes of the rows add to the pattern's own.
    const TPattern coded = ReadPattern(Row(0, 1) + "\n" + Row(0, 3, true) + "\n");
    TPatternWordRules clock;
    clock.clockPeriod = 50.0f;
    // The pattern's own code is 0 here, so the row codes count alone: code 1 lasts 2 periods and
    // code 3 lasts 5. Seven periods of 50 ns make 350 ns, which also shows that the clock period
    // is given in nanoseconds.
    EXPECT_FLOAT_EQ(coded.GetDuration(clock), (2 + 5) * 50e-9f);
}

TEST(ProgramLines, LoopLineCarriesTheHighAddressBitInTheFlagsAndTheCountLowByteFirst) {
    std::string text;
    ProgramLines::FormatLoopInstructionLine(300, 5, 0x1234, 7, text);
    // Address 300 is 0x12c. Its low byte 2c fills the first group, and the 1 above it is added to
    // the flags: 5 + 1 = 6, where an OR would have left 5. The count 0x1234 goes out as 34 and
    // then 12, but the readable part at the end shows it in its usual order.
    EXPECT_EQ(text, "00101100 00000110 00110100 00010010        07 2ch 1234\n");
    text.clear();
    ProgramLines::FormatLoopInstructionLine(3, 0x80, -1, 0x1a, text);
    // A count of -1 gives two zero groups in the bit digits, while the readable part prints it as
    // ffffffff.
    EXPECT_EQ(text, "00000011 10000000 00000000 00000000        1a 03h ffffffff\n");
}

// Values that do not fit are clamped, not wrapped: 16 in four digits gives 1111 where wrapping
// would give 0000, and 300 in eight gives all ones instead of 00101100. Negative values give
// zeros.
TEST(ProgramLines, BitDigitsSaturateAndWordLinesPrintTheirAddress) {
    EXPECT_EQ(ProgramLines::ToBitDigits(5, 4), "0101");
    EXPECT_EQ(ProgramLines::ToBitDigits(-3, 4), "0000");
    EXPECT_EQ(ProgramLines::ToBitDigits(16, 4), "1111");
    EXPECT_EQ(ProgramLines::ToBitDigits(300, 8), "11111111");

    std::string text;
    ProgramLines::FormatPatternWordLine(1, 0, text);
    // The line is appended to what the string already holds, so both lines are compared at once.
    // The address takes at least two hexadecimal digits, 00, and grows to three for 1fe.
    ProgramLines::FormatPatternWordLine(Bit(47), 0x1fe, text);
    EXPECT_EQ(text,
              "00000000 00000000 00000000 00000000 00000000 00000001         00\n"
              "10000000 00000000 00000000 00000000 00000000 00000000         1fe\n");
}

namespace {

// The text starts inside the trigger, at its first level, because Read takes up after the
// trigger's opening line. The last line lies outside the trigger and shows where the reading
// stopped.
const char* const kTwoLevelTrigger =
    "<LB1>\n"
    "// comment\n"
    "<KEEPCLN>\n"
    "VS-allup\tY\t00000001\t00010000\t0\t0\n"
    "\n"
    "<\\KEEPCLN>\n"
    "<READROWS><description>\n"
    "VS-im\tYBIN\t01000000\t00001000\t0\t0\n"
    "HS\tX/XBIN\t01000000\t00001000\t0\t0\n"
    "<\\READROWS>\n"
    "<\\LB1>\n"
    "<LB2>\n"
    "<FRAME>\n"
    "KEEPCLN\t1\t0\t0\t0\t0\n"
    "READROWS\tY\t0\t0\t0\t0\n"
    "<\\FRAME>\n"
    "<\\LB2>\n"
    "<\\SIHSIN>\n"
    "<NEXT>\n";

}  // namespace

// Levels, blocks and instructions are numbered from 1 in these look-ups, so 0 is as invalid as a
// number past the count, and both give null. The counts are asserted first because the pointers
// are dereferenced right after.
TEST(ReadoutScheme, TriggerReadsItsLevelsBlocksAndInstructionsUpToItsClosingLine) {
    std::istringstream stream(kTwoLevelTrigger);
    TPatternLineReader reader(stream);
    TTrigger trigger;
    trigger.Read(reader);
    ASSERT_EQ(trigger.GetLoopBlockCount(), 2);
    const TLoopBlock& level0 = *trigger.GetLoopBlockPtr(1);
    EXPECT_EQ(level0.GetName(), "LB1");
    ASSERT_EQ(level0.GetBlockCount(), 2);
    EXPECT_EQ(level0.GetBlockPtr(1)->GetName(), "KEEPCLN");
    EXPECT_EQ(level0.GetBlockPtr(1)->GetInstructionCount(), 1);
    EXPECT_EQ(level0.GetBlockPtr(2)->GetName(), "READROWS");
    ASSERT_EQ(level0.GetBlockPtr(2)->GetInstructionCount(), 2);
    EXPECT_EQ(level0.GetBlockPtr(2)->GetInstructionPtr(2)->GetPatternName(), "HS");
    EXPECT_EQ(trigger.GetLoopBlockPtr(2)->GetBlockPtr(1)->GetName(), "FRAME");
    EXPECT_EQ(level0.GetBlockPtr(3), nullptr);
    EXPECT_EQ(level0.GetBlockPtr(0), nullptr);

    // The trigger's closing line was consumed; the reading goes on after it.
    std::string next;
    ASSERT_TRUE(reader.ReadLine(298, next));
    EXPECT_EQ(next, "<NEXT>");
}

// BIG is the first of 131 blocks in the level, so block Bn has number n + 2 and B127 takes number
// 129, the last slot. B128 and B129 are still read through to their closing lines, and the level
// ends normally.
TEST(ReadoutScheme, ChildrenPastThe129thAreDroppedAndNotCounted) {
    std::string text = "<LB1>\n<BIG>\n";
    for (int line = 0; line < 130; ++line) {
        text += "HS\t1\t0\t0\t0\t0\n";
    }
    text += "<\\BIG>\n";
    for (int block = 0; block < 130; ++block) {
        text += "<B" + std::to_string(block) + ">\nPDT\t1\n<\\B" + std::to_string(block) + ">\n";
    }
    text += "<\\LB1>\n<\\X>\n";
    std::istringstream stream(text);
    TPatternLineReader reader(stream);
    TTrigger trigger;
    trigger.Read(reader);
    const TLoopBlock& level = *trigger.GetLoopBlockPtr(1);
    EXPECT_EQ(level.GetBlockCount(), 129);
    EXPECT_EQ(level.GetBlockPtr(1)->GetInstructionCount(), 129);
    EXPECT_EQ(level.GetBlockPtr(129)->GetName(), "B127");
}

TEST(ReadoutScheme, CopiesAreDeepAndOutliveTheirSource) {
    // The copy is declared outside the inner scope so that it is read after the trigger, the
    // stream and the level copy have been destroyed.
    TBlock copy;
    {
        std::istringstream stream(kTwoLevelTrigger);
        TPatternLineReader reader(stream);
        auto trigger = std::make_unique<TTrigger>();
        trigger->Read(reader);
        const TLoopBlock level = *trigger->GetLoopBlockPtr(1);  // copy of the level
        EXPECT_EQ(level.GetBlock(2, copy), 0);
        // The refused number leaves the block copied by the call before it in place, which the
        // name check after the scope relies on.
        EXPECT_EQ(level.GetBlock(3, copy), 1);
        // The change is made in the trigger after the level was copied. Were the instructions
        // shared, the level copy would now show 99.
        trigger->GetLoopBlockPtr(1)->GetBlockPtr(2)->GetInstructionPtr(1)->SetRepeatText("99");
        EXPECT_EQ(level.GetBlockPtr(2)->GetInstructionPtr(1)->GetRepeatText(), "YBIN");
    }
    // The source is gone; the copy's instructions are its own.
    EXPECT_EQ(copy.GetName(), "READROWS");
    ASSERT_EQ(copy.GetInstructionCount(), 2);
    EXPECT_EQ(copy.GetInstructionPtr(1)->GetRepeatText(), "YBIN");
    TBlock assigned;
    assigned = copy;
    // Emptying the source of the assignment must not reach the assigned block; shared instructions
    // would leave it with dangling pointers.
    copy.FreeInstructions();
    EXPECT_EQ(assigned.GetInstructionPtr(2)->GetPatternName(), "HS");
    TLoopInst out;
    EXPECT_EQ(assigned.GetInstruction(2, out), 0);
    EXPECT_EQ(out.GetRepeatText(), "X/XBIN");
}

TEST(PatternLineReader, OverlongLineEndsTheReadingForGood) {
    std::istringstream stream("short\n" + std::string(300, 'x') + "\nafter\n");
    TPatternLineReader reader(stream);
    std::string line;
    ASSERT_TRUE(reader.ReadLine(298, line));
    // The line has 300 characters against a cap of 298. The first 298 are kept for a message, and
    // the reader stays closed, so the rest of the line is not mistaken for a new one and the line
    // after it is not read.
    EXPECT_FALSE(reader.ReadLine(298, line));
    EXPECT_TRUE(reader.IsOverlong());
    EXPECT_EQ(reader.OverlongLine(), std::string(298, 'x'));
    EXPECT_FALSE(reader.ReadLine(298, line));

    // A line of exactly the cap fits, a carriage return before the line feed is dropped.
    std::istringstream exact(std::string(10, 'y') + "\r\nz");
    TPatternLineReader exactReader(exact);
    // Ten letters and the carriage return make 11 characters, which is the cap, so the return
    // takes up room although it is dropped from the result.
    ASSERT_TRUE(exactReader.ReadLine(11, line));
    EXPECT_EQ(line, std::string(10, 'y'));
    ASSERT_TRUE(exactReader.ReadLine(11, line));
    EXPECT_EQ(line, "z");
    // The end of the input also answers false, so a caller has to ask IsOverlong to tell a
    // finished reading from one that was cut off. The last line needs no line feed to be returned.
    EXPECT_FALSE(exactReader.ReadLine(11, line));
    EXPECT_FALSE(exactReader.IsOverlong());
}
