// The head controller's readout program reload against the simulated PCI and USB heads: what
// reaches the sequencer memory and the register windows, what is sent when, what is refused, and
// that a failed load is sent again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "MicroReadoutProgramRig.h"
#include "MicroSimulation.h"
#include "head/Micro.h"
#include "head/ReadoutProgramText.h"
#include "head/SequencerMemoryLayout.h"
#include "settings/HeadProducts.h"
#include "sim/head/SequencerRecorder.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
// Gives a head six known programs, asks for a reload and compares what arrived with what the texts
// should yield. The recorder keeps the sequencer memory, the latched lines and the number of data
// transfers, while the bus log keeps the raw writes in order. On the PCI head, revision 101 leads
// to the image path, where board id 3 limits later loads to changed programs, and revision 0 leads
// to the register path. The fake's remembered copies tie loads together: a good load sets them, a
// failed or refused one must not, and the next load compares against them.
constexpr uint8_t kControl = SequencerMemory::kControlDevice;
constexpr uint8_t kImageRevision = 101;

// Six programs of distinct bytes that fit their areas: 6-byte main lines, 4-byte loop lines.
void FillPrograms(FakeReadoutPrograms& programs) {
    // Main gives 60 bytes counting up from 0x10. The loop programs have 3 to 7 lines, so 12 to 28
    // bytes, and their seeds are 16 apart: 0x80, 0x90 and so on to 0xC0.
    programs.main = ProgramOfLines(10, 6, 0x10);
    for (int loop = 0; loop < 5; ++loop) {
        programs.loops[static_cast<std::size_t>(loop)] =
            ProgramOfLines(3 + loop, 4, static_cast<uint8_t>(0x80 + 16 * loop));
    }
}

// Program 0 is the main program and 1 to 5 are loops 0 to 4, hence the shift by one. The bytes
// come from the same text parser the controller's programs are written for, so the parser has its
// own tests below. The rest of the area is zero.
Bytes ExpectedArea(const FakeReadoutPrograms& programs, int32_t program) {
    const std::string_view text =
        program == 0 ? programs.GetMainProgram() : programs.GetLoopProgram(program - 1);
    Bytes bytes = TReadoutProgramText(text).ProgramBytes();
    bytes.resize(SequencerMemory::AreaOf(program).size, 0);
    return bytes;
}

// Puts the areas one after the other in program order, which is how the recorder's image is
// compared.
Bytes ExpectedImage(const FakeReadoutPrograms& programs) {
    Bytes image;
    for (int32_t program = 0; program < SequencerMemory::kProgramCount; ++program) {
        const Bytes area = ExpectedArea(programs, program);
        image.insert(image.end(), area.begin(), area.end());
    }
    return image;
}

// Counts whole writes, so the register number and each value after it must match.
std::size_t CountWrites(const std::vector<Bytes>& writes, const Bytes& wanted) {
    return static_cast<std::size_t>(std::count(writes.begin(), writes.end(), wanted));
}

// The readout programs of slot 0 come from the fake; the recorder sits in front of the head's
// control device.
template <typename Base>
class ReadoutProgramTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        // Set after the base has done its own set-up, so that these tables, with the fake for slot
        // 0, are the ones in force.
        SetMicroSlotTables(&mTables);
        FillPrograms(programs);
    }
    void TearDown() override {
        Base::TearDown();
        // mTables dies with the fixture, so the global pointer goes back to the fixture's own
        // tables once the base has finished with the controller.
        SetMicroSlotTables(&this->Slots());
    }

    void InstallRecorder() {
        recorder = OrvelSim::SequencerRecorder::InstallOn(this->Head().Bus());
        // Clears the traffic of opening and setting up, so that a test's first logged write
        // belongs to its own load.
        this->Head().Bus().Log().Clear();
    }
    // The explicit this-> is needed because Base is a template parameter and its members are not
    // found by plain name lookup.
    std::vector<Bytes> ControlWrites() { return WritesTo(this->Traffic(), kControl); }

    FakeReadoutPrograms programs;
    std::shared_ptr<OrvelSim::SequencerRecorder> recorder;

private:
    // Refers to programs and is declared after it, so it is destroyed first.
    ReadoutProgramSlotTables mTables{this->Slots(), programs};
};

class PciReadoutProgramTest : public ReadoutProgramTest<MicroPciTest> {
protected:
    Micro& OpenWithRecorder(uint8_t revision, int32_t boardId) {
        Micro& micro = OpenMicro();
        // Set by hand after opening, so these values replace what opening found and choose the
        // path the load takes.
        micro.SetHeadRevision(revision);
        micro.SetFrontEndBoardId(boardId);
        InstallRecorder();
        return micro;
    }
};

class UsbReadoutProgramTest : public ReadoutProgramTest<MicroUsbTest> {
protected:
    // The product id comes from the attached camera, so it is attached before the controller is
    // made; the board id is still set by hand.
    Micro& MakeWithRecorder(int32_t productId, int32_t boardId) {
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        micro.SetFrontEndBoardId(boardId);
        InstallRecorder();
        return micro;
    }
};

TEST(ReadoutProgramText, DataLineGivesOneByteForEachGroupBeforeTheDoubleSpace) {
    // A group is eight characters followed by one separator of any kind, and just '1' sets a bit,
    // so 1x1x1x1x is 10101010, 0xAA. In the row with seven digits the eighth character is the
    // first blank of the double space and counts as 0. A line that starts with the double space
    // has nothing before it, so no bytes.
    const struct {
        const char* line;
        Bytes bytes;
    } cases[] = {
        {"10000000 00000001  further text", {0x80, 0x01}},
        {"11111111 00000000 10101010  x", {0xFF, 0x00, 0xAA}},
        {"1x1x1x1x  ", {0xAA}},                     // anything but '1' counts as 0
        {"10000001|  ", {0x81}},                    // any separator
        {"10000000 0000000  ", {0x80, 0x00}},       // the group reaches into the double space
        {"10000000 00000001 no double space", {}},  // no double space, no bytes
        {"  11111111", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TReadoutProgramText::BytesOfLine(c.line), c.bytes) << c.line;
    }
}

TEST(ReadoutProgramText, LinesAreCommentsEndMarksOrData) {
    using Kind = TReadoutProgramText::TLineKind;
    // One slash is enough for a comment. An end mark is a line that begins, after blanks, with a
    // negative number: -0 is not negative, "- 1" has a gap after the sign, and "x-1" does not
    // begin with a number, so these are data.
    const struct {
        const char* line;
        Kind kind;
    } cases[] = {
        {"// comment", Kind::Comment},
        {"/", Kind::Comment},
        {"-1", Kind::EndMark},
        {"  -12 x", Kind::EndMark},
        {"-0", Kind::Data},
        {"- 1", Kind::Data},
        {"+5", Kind::Data},
        {"10000000  ", Kind::Data},
        {"x-1", Kind::Data},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TReadoutProgramText::KindOf(c.line), c.kind) << c.line;
    }
}

TEST(ReadoutProgramText, EndMarkEndsTheProgramOrIsSkippedAndEmptyLinesDoNotCount) {
    // Holds a comment, an empty line, the bytes 1 and 2, an end mark and then the byte 3, which
    // just the skipping mode reaches. The empty line adds no entry to the list.
    const std::string text = "/ header\n\n" + ProgramLine({1, 2}) + "-1\n" + ProgramLine({3});
    const TReadoutProgramText program(text);

    EXPECT_EQ(program.ProgramBytes(), (Bytes{1, 2}));
    EXPECT_EQ(program.DataLines(TReadoutProgramText::TEndMarks::AreSkipped),
              (std::vector<Bytes>{{1, 2}, {3}}));
}

TEST_F(PciReadoutProgramTest, FullImageOfAllSixProgramsLandsInTheSequencerMemory) {
    Micro& micro = OpenWithRecorder(kImageRevision, 0);

    micro.LoadReadoutPatternToHead(false);

    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
    // The six programs travel as one block, not one transfer each.
    EXPECT_EQ(recorder->DataTransfers(), 1u);
    const std::vector<Bytes> writes = ControlWrites();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes.front(), (Bytes{0x23, 0}));
    // Third from the end, just ahead of the image itself and the final write.
    EXPECT_EQ(writes[writes.size() - 3], (Bytes{0x1B, 0}));
    EXPECT_EQ(writes.back(), (Bytes{0x23, 1}));
    EXPECT_TRUE(programs.IsRemembered());
}

TEST_F(PciReadoutProgramTest, FullImageModeSendsTheWholeImageWhenOneLoopProgramChanged) {
    Micro& micro = OpenWithRecorder(kImageRevision, 0);
    micro.LoadReadoutPatternToHead(false);
    // Empties the recorder, so the image compared below can only come from the second load.
    recorder->Clear();
    programs.loops[2] = ProgramOfLines(9, 4, 0x40);

    micro.LoadReadoutPatternToHead(false);

    EXPECT_EQ(recorder->DataTransfers(), 1u);
    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
}

TEST_F(PciReadoutProgramTest, ChangeOnlyModeSendsOnlyTheChangedProgramIntoItsArea) {
    Micro& micro = OpenWithRecorder(kImageRevision, 3);
    // Board id 3 is what differs from the full-image tests; the revision is the same.
    ASSERT_TRUE(micro.UsesPartialPatternReload());
    micro.LoadReadoutPatternToHead(false);
    const Bytes first = recorder->Image();
    const Bytes expected = ExpectedImage(programs);
    // Finds the first differing byte, so that a failure names its position and does not print two
    // whole images. The expected image must be at least as long as the recorded one.
    const auto difference = std::mismatch(first.begin(), first.end(), expected.begin());
    EXPECT_EQ(difference.first, first.end())
        << "first load: every program; differs at " << (difference.first - first.begin());
    Head().Bus().Log().Clear();
    // Eight bytes, 0xE0 to 0xE7, where the first load put sixteen; the shorter program is what
    // makes the leftovers visible.
    programs.loops[1] = ProgramOfLines(2, 4, 0xE0);

    micro.LoadReadoutPatternToHead(false);

    const std::vector<Bytes> writes = ControlWrites();
    const Bytes loopBytes = TReadoutProgramText(programs.loops[1]).ProgramBytes();
    // The complete traffic of the load, in order. The program goes as its own 8 bytes, without
    // padding up to the area size.
    EXPECT_EQ(writes, (std::vector<Bytes>{
                          {0x23, 0}, {0x23, 7}, {0x23, 6}, {0x1B, 0}, loopBytes, {0x23, 1}}));
    // The new bytes over the start of the area; the rest of the memory is as the first load left
    // it.
    Bytes expectedNow = first;
    // ExpectedImage would not do here, since it has zeros after the new bytes where the memory
    // still holds the last 8 of the old 16.
    std::copy(loopBytes.begin(), loopBytes.end(),
              expectedNow.begin() + SequencerMemory::AreaOf(2).offset);
    EXPECT_EQ(recorder->Image(), expectedNow);
}

TEST_F(PciReadoutProgramTest, UnchangedProgramsOrAReloadSwitchedOffWriteNothing) {
    Micro& micro = OpenWithRecorder(kImageRevision, 0);
    micro.LoadReadoutPatternToHead(false);
    Head().Bus().Log().Clear();

    micro.LoadReadoutPatternToHead(false);
    EXPECT_TRUE(ControlWrites().empty()) << "unchanged";

    // Takes effect on a controller that is already open. The main program is changed as well, so
    // being unchanged cannot be the reason that nothing is sent.
    WriteIni("[System]\nDebug=4\n");
    programs.main = ProgramOfLines(1, 6, 0x01);
    micro.LoadReadoutPatternToHead(true);
    EXPECT_TRUE(ControlWrites().empty()) << "switched off";
    // The skipped load must not mark the new text as sent.
    EXPECT_FALSE(programs.IsRemembered());
}

TEST_F(PciReadoutProgramTest, ProgramLongerThanItsAreaIsRefusedAndSentOnceItFits) {
    // These make 3078, 516 and 513 bytes. The last is a single line, so the limit is on bytes and
    // not on the number of lines.
    const struct {
        int32_t program;
        int lines;
        int width;
    } cases[] = {{0, 513, 6}, {3, 129, 4}, {5, 1, 513}};
    Micro& micro = OpenWithRecorder(kImageRevision, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        recorder->Clear();
        Head().Bus().Log().Clear();
        // Each round starts from fitting texts with no copies, because the round before ended with
        // everything remembered.
        FillPrograms(programs);
        programs.mainCopy.reset();
        programs.loopCopies.reset();
        std::string& text = c.program == 0
                                ? programs.main
                                : programs.loops[static_cast<std::size_t>(c.program - 1)];
        text = ProgramOfLines(c.lines, c.width, 0x11);

        micro.LoadReadoutPatternToHead(false);
        // The refusal comes before the first register write, although the other five programs fit.
        EXPECT_TRUE(ControlWrites().empty());
        EXPECT_EQ(recorder->DataTransfers(), 0u);
        EXPECT_FALSE(programs.IsRemembered());

        // Eight bytes fit any of the three areas. Nothing was remembered from the refused load, so
        // the whole image goes now.
        text = ProgramOfLines(2, 4, 0x22);
        micro.LoadReadoutPatternToHead(false);
        EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
        EXPECT_TRUE(programs.IsRemembered());
    }
}

TEST_F(PciReadoutProgramTest, FailedLoadIsNotRememberedAndIsSentAgain) {
    Micro& micro = OpenWithRecorder(kImageRevision, 0);
    Head().Faults().SetI2CNack(kControl, true);

    micro.LoadReadoutPatternToHead(false);
    EXPECT_FALSE(programs.IsRemembered());
    // Looked at separately, since IsRemembered is already false when just the loop copies are
    // missing; a half-remembered load would go unnoticed.
    EXPECT_FALSE(programs.mainCopy.has_value());

    Head().Faults().SetI2CNack(kControl, false);
    // The texts have not changed since the failed load; they go again because no copies were
    // taken.
    micro.LoadReadoutPatternToHead(false);
    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
    EXPECT_TRUE(programs.IsRemembered());
}

TEST_F(PciReadoutProgramTest, RegisterPathLatchesEachMainLineThenFourZeroLines) {
    Micro& micro = OpenWithRecorder(0, 0);
    // The end mark stands between two data lines, and both must be latched.
    programs.main =
        "/ main\n" + ProgramLine({1, 2, 3, 4, 5, 6}) + "-1\n" + ProgramLine({7, 8, 9, 10, 11, 12});

    micro.LoadReadoutPatternToHead(true);

    EXPECT_EQ(recorder->LatchedLines(0), (std::vector<Bytes>{{1, 2, 3, 4, 5, 6},
                                                             {7, 8, 9, 10, 11, 12},
                                                             Bytes(6, 0),
                                                             Bytes(6, 0),
                                                             Bytes(6, 0),
                                                             Bytes(6, 0)}))
        << "the main program passes over end marks";
    // This write comes once for each latched line: two from the text and four of zeros make six.
    EXPECT_EQ(CountWrites(ControlWrites(), Bytes{38, 0}), 6u);
    EXPECT_TRUE(programs.IsRemembered());
}

TEST_F(PciReadoutProgramTest, RegisterPathSendsEachLoopProgramThroughItsWindowBetweenSetUpWrites) {
    Micro& micro = OpenWithRecorder(0, 0);

    micro.LoadReadoutPatternToHead(true);

    for (int32_t loop = 1; loop < SequencerMemory::kProgramCount; ++loop) {
        SCOPED_TRACE(loop);
        // Loop programs stop at their end mark, unlike the main program, which passes over it.
        const auto lines = TReadoutProgramText(programs.loops[static_cast<std::size_t>(loop - 1)])
                               .DataLines(TReadoutProgramText::TEndMarks::EndTheProgram);
        std::vector<Bytes> latched = recorder->LatchedLines(loop);
        for (Bytes& line : latched) {
            // A window can be wider than the program's lines, so the latched lines are cut to the
            // 4 bytes the text gives.
            line.resize(4);
        }
        EXPECT_EQ(latched, lines);
    }
    const std::vector<Bytes> writes = ControlWrites();
    const std::vector<Bytes> opening{{0x2D, 1}, {0x30, 1}, {0x35, 1}, {0x23, 0}, {0x24, 0}};
    const std::vector<Bytes> closing{{0x24, 0}, {0x23, 0}, {0x23, 1}, {0x23, 1}, {0x35, 0}};
    // Ten writes are needed for the five opening and five closing ones to be separate ranges.
    ASSERT_GE(writes.size(), 10u);
    EXPECT_TRUE(std::equal(opening.begin(), opening.end(), writes.begin()));
    EXPECT_TRUE(std::equal(closing.begin(), closing.end(), writes.end() - 5));
    EXPECT_EQ(Head().Controller().RegisterByte(0x23), 1);
}

TEST_F(PciReadoutProgramTest, NonSelectiveRegisterLoadResendsTheFirstFourLinesOfLoopOne) {
    Micro& micro = OpenWithRecorder(0, 0);
    // Six lines, so that resending four can be told from resending the whole program; the default
    // text has just three.
    programs.loops[0] = ProgramOfLines(6, 4, 0x30);
    micro.LoadReadoutPatternToHead(true);
    recorder->Clear();
    // Something has to differ from the remembered copies, or the load would send nothing. Loop
    // program 1 itself is left alone.
    programs.main = ProgramOfLines(1, 6, 0x01);

    micro.LoadReadoutPatternToHead(false);

    EXPECT_EQ(recorder->LatchedLines(1).size(), 4u);
    EXPECT_TRUE(recorder->LatchedLines(2).empty()) << "unchanged loop programs stay as they are";
}

// SetExposureTime's load rewrites the exposure counts, which may lie past loop program 1's first
// four lines: a changed loop program 1 goes whole.
TEST_F(PciReadoutProgramTest, NonSelectiveRegisterLoadSendsAChangedLoopOneWhole) {
    Micro& micro = OpenWithRecorder(0, 0);
    programs.loops[0] = ProgramOfLines(6, 4, 0x30);
    micro.LoadReadoutPatternToHead(true);
    recorder->Clear();
    // The same six lines' length with other bytes, so the full resend follows from the content and
    // not from the size.
    programs.loops[0] = ProgramOfLines(6, 4, 0x50);

    micro.LoadReadoutPatternToHead(false);

    EXPECT_EQ(recorder->LatchedLines(1).size(), 6u);
    // The area must hold the new bytes through to the last line, not just in the first four.
    EXPECT_EQ(recorder->Area(1), ExpectedArea(programs, 1));
    EXPECT_TRUE(recorder->LatchedLines(2).empty()) << "unchanged loop programs stay as they are";
}

// The head keeps the lines the register path latches in its sequencer memory, as the image path
// would have put them there: one line after the other from each program's area's start, as wide
// as a line of that area (loop program 2's window is a register wider).
TEST_F(PciReadoutProgramTest, RegisterPathFillsTheSequencerMemoryAsTheImageWould) {
    Micro& micro = OpenWithRecorder(0, 0);

    micro.LoadReadoutPatternToHead(true);

    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
    // No block transfer took place, so the image was put together from latched lines alone.
    EXPECT_EQ(recorder->DataTransfers(), 0u);
}

// A program that sets the camera up again and again latches lines without end: the head keeps
// the latest ones, the oldest going first.
TEST_F(PciReadoutProgramTest, RegisterPathKeepsTheLatestLatchedLinesWhenFull) {
    Micro& micro = OpenWithRecorder(0, 0);
    constexpr std::size_t kCapacity = OrvelSim::SequencerRecorder::kLatchedLineCapacity;
    // The longest main program: the path writes no closing lines after it.
    constexpr int kMainLines = SequencerMemory::kMainProgramLines;
    constexpr std::size_t kLinesPerLoad = kMainLines;
    // Two seeds in turn make each main program differ from the one remembered just before; a
    // repeated text would count as unchanged and not be sent.
    constexpr uint8_t kSeeds[] = {0x10, 0x80};
    micro.LoadReadoutPatternToHead(true);  // every program, the loop programs once
    ASSERT_FALSE(recorder->LatchedLines(1).empty());

    // Only the changed main program goes each time.
    const std::size_t loads = kCapacity / kLinesPerLoad + 1;
    // The division rounds down and one is added, so the main lines of these loads alone exceed the
    // capacity. With a capacity of 1000 and 300 lines a load, 4 loads would give 1200.
    for (std::size_t load = 0; load < loads; ++load) {
        programs.main = ProgramOfLines(kMainLines, 6, kSeeds[load % 2]);
        micro.LoadReadoutPatternToHead(true);
    }

    const std::vector<Bytes> main = recorder->LatchedLines(0);
    // Also guards the index below, which is the first line of the last load.
    ASSERT_EQ(main.size(), kCapacity);
    EXPECT_TRUE(recorder->LatchedLines(1).empty()) << "the first load's lines went first";
    // The last load has index loads - 1, which picks its seed; the expected bytes are its first
    // line, six long.
    EXPECT_EQ(main[kCapacity - kLinesPerLoad], BytesOfLines(1, 6, kSeeds[(loads - 1) % 2], 6))
        << "the last load's lines are the latest";
}

TEST_F(PciReadoutProgramTest, RegisterPathRefusesALineWiderThanItsWindow) {
    Micro& micro = OpenWithRecorder(0, 0);
    // The lines of this program are otherwise four bytes wide; the fifth byte is the one that does
    // not fit.
    programs.loops[0] = ProgramOfLines(2, 5, 0x30);

    micro.LoadReadoutPatternToHead(true);

    // Not even the opening set-up writes go out, so the widths are checked before the head is
    // touched.
    EXPECT_TRUE(ControlWrites().empty());
    EXPECT_FALSE(programs.IsRemembered());
}

TEST_F(PciReadoutProgramTest, RegisterPathEndsAtARefusedFirstSetUpWriteAndSendsAgainLater) {
    Micro& micro = OpenWithRecorder(0, 0);
    Head().Faults().SetI2CNack(kControl, true);

    // Called directly to see the result code. The next line repeats the load through the usual
    // entry, where the effect on the remembered copies counts.
    EXPECT_NE(micro.LoadPatternThroughI2C(true), 20002u);
    micro.LoadReadoutPatternToHead(true);
    // Two loads with one write each: the path gives up at the first refusal and does not try the
    // remaining set-up writes.
    EXPECT_EQ(WritesTo(Traffic(), kControl).size(), 2u) << "one refused set-up write per load";
    EXPECT_FALSE(programs.IsRemembered());

    Head().Faults().SetI2CNack(kControl, false);
    micro.LoadReadoutPatternToHead(true);
    // The ten lines of the default main program and the four zero lines after it.
    EXPECT_EQ(recorder->LatchedLines(0).size(), 14u);
    EXPECT_TRUE(programs.IsRemembered());
}

TEST_F(PciReadoutProgramTest, IntensifiedCameraModelGetsTheTwoMarkWritesAfterTheImage) {
    Micro& micro = OpenWithRecorder(kImageRevision, 0);
    // The model name is what brings the extra writes here; the revision and board id are those of
    // the plain image tests.
    micro.SetModelNameOfProduct(HeadProducts::kUSBIntensified);

    micro.LoadReadoutPatternToHead(false);

    const std::vector<Bytes> writes = ControlWrites();
    ASSERT_GE(writes.size(), 3u);
    // The two marks go in this order, after the image and ahead of the last write.
    EXPECT_EQ(writes[writes.size() - 3], (Bytes{0x87, 'I'}));
    EXPECT_EQ(writes[writes.size() - 2], (Bytes{0x87, 'Y'}));
    // The marks must not land in the sequencer memory.
    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
}

TEST_F(UsbReadoutProgramTest, FullImageGoesThroughTheDeviceIntoTheSequencerMemory) {
    Micro& micro = MakeWithRecorder(12, 0);
    ASSERT_FALSE(micro.UsesPartialPatternReload());

    micro.LoadReadoutPatternToHead(false);

    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
    // The image must fill the memory without running past its end.
    EXPECT_EQ(recorder->OverflowBytes(), 0u);
    EXPECT_EQ(ControlWrites().back(), (Bytes{0x23, 1}));
    const std::vector<Bytes> writes = ControlWrites();
    // On this head one more write stands between the image and the closing one, which the PCI test
    // does not expect.
    EXPECT_EQ(writes[writes.size() - 2], (Bytes{0x80, 5}));
    EXPECT_TRUE(programs.IsRemembered());
}

TEST_F(UsbReadoutProgramTest, ChangeOnlyOnAPlatformProductWritesOnlyTheSelectionInForce) {
    Micro& micro = MakeWithRecorder(12, 3);
    ASSERT_TRUE(micro.UsesPartialPatternReload());
    micro.LoadReadoutPatternToHead(false);
    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
    Head().Bus().Log().Clear();
    // Longer than the 16 bytes it replaces, so no old bytes are left behind it and the full
    // expected image can be compared below.
    programs.loops[1] = ProgramOfLines(20, 4, 0x05);  // 80 bytes: two device requests

    micro.LoadReadoutPatternToHead(true);

    const std::vector<Bytes> writes = ControlWrites();
    // The PCI head gets this write before the selection; on this product it must be missing.
    EXPECT_EQ(CountWrites(writes, Bytes{0x23, 7}), 0u);
    const auto selection = std::find(writes.begin(), writes.end(), Bytes{0x23, 6});
    ASSERT_NE(selection, writes.end());
    EXPECT_EQ(*(selection + 1), (Bytes{0x1B, 0}));
    EXPECT_EQ(recorder->Area(2), ExpectedArea(programs, 2));
    EXPECT_EQ(recorder->Image(), ExpectedImage(programs));
}

TEST_F(UsbReadoutProgramTest, ChangedProgramWithoutBytesSendsNoDeviceRequest) {
    Micro& micro = MakeWithRecorder(12, 3);
    micro.LoadReadoutPatternToHead(false);
    const std::size_t transfers = recorder->DataTransfers();
    // Changed from the remembered text, yet it has no data line, so there is nothing to transfer.
    programs.loops[4] = "// nothing left\n-1\n";

    micro.LoadReadoutPatternToHead(false);

    EXPECT_EQ(recorder->DataTransfers(), transfers);
    // The load still counts as done, so the empty program is not taken for a change next time.
    EXPECT_TRUE(programs.IsRemembered());
}

}  // namespace
}  // namespace OrvelTest
