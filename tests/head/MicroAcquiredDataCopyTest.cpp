// Acquired images copied out of acquisition memory: the dud-column repair on its own, and the
// whole path from the preparation through a simulated PCI acquisition to the copy; with the
// device forwarders' hardware version and frame-sequence restart.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "device/DevicePCIControlCodes.h"
#include "head/DudColumnCorrection.h"
#include "head/MicroSimulation.h"
#include "settings/AcqData.h"
#include "settings/DudColumnState.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"

namespace {

using OrvelTest::WaitUntil;

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;

// Follows image data from acquisition memory to a caller's buffer. The first tests call the
// dud-column repair directly on small pixel vectors. The fixture then runs a three-image series on
// a simulated PCI camera, waits until the store holds it, and lets tests change stored pixels
// before copying them out by image number, counted from 1. The copy applies the repair, and its
// 16-bit form saturates. The remaining tests cover the hardware version and the frame-sequence
// restart, which need no acquired series.
constexpr uint32_t kNoImage = 20024;

// The count is given apart from the list of columns, so a test can make the two disagree. The ramp
// argument sets the dummy-dud switch.
TDudColumnState StateOf(int32_t count, bool mirrored = false, bool ramp = false) {
    TDudColumnState state;
    state.SetCount(count);
    state.SetMirrored(mirrored ? 1 : 0);
    state.SetDummyDudEnabled(ramp ? 1 : 0);
    return state;
}

// Takes the pixels by value, repairs that copy in place and returns it. 512 is the full width of
// the detector, which matters when the list is mirrored.
std::vector<uint32_t> Corrected(std::vector<uint32_t> pixels, std::vector<int32_t> duds,
                                TTrackArea area, bool mirrored = false) {
    CorrectDudColumns(StateOf(static_cast<int32_t>(duds.size()), mirrored),
                      std::span<uint32_t>(pixels), std::span<const int32_t>(duds), area, 512);
    return pixels;
}

TEST(DudColumnCorrection, RepairsFromTheNearestGoodColumnsOfTheRow) {
    // Columns 1 to 4 with binning 1, so one row is four pixels wide.
    const TTrackArea row{1, 1, 4, 1, 1, 1};
    struct Case {
        const char* name;
        std::vector<uint32_t> pixels;
        std::vector<int32_t> duds;
        std::vector<uint32_t> expected;
    };
    // Dud columns count from 1. A dud takes the mean of the nearest good pixel on either side:
    // (100 + 103) / 2 = 101 after truncation, and two adjacent duds both get (10 + 40) / 2 = 25.
    // In the last case a 32-bit sum would wrap and give 0x7FFFFFFF.
    const Case cases[] = {
        {"one dud: the mean, fraction dropped", {100, 7, 103, 5}, {2}, {100, 101, 103, 5}},
        {"two adjacent duds", {10, 1, 2, 40}, {2, 3}, {10, 25, 25, 40}},
        {"left edge takes its right neighbour", {9, 7, 1, 1}, {1}, {7, 7, 1, 1}},
        {"right edge takes its left neighbour", {1, 1, 5, 9}, {4}, {1, 1, 5, 5}},
        {"outside the area: nothing", {1, 2, 3, 4}, {9}, {1, 2, 3, 4}},
        {"every column dud: zeros, nothing read past the row",
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         {0, 0, 0, 0}},
        {"no list", {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
        {"large values do not overflow",
         {0xFFFFFFFF, 0, 0xFFFFFFFF, 0},
         {2},
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Corrected(c.pixels, c.duds, row), c.expected) << c.name;
    }
}

TEST(DudColumnCorrection, MirroredListActsOnTheOppositeColumn) {
    const TTrackArea area{501, 1, 505, 1, 1, 1};
    // Column 10 becomes 512 - 10 + 1 = 503, the third pixel of an area that begins at 501, and is
    // repaired to (20 + 40) / 2 = 30.
    EXPECT_EQ(Corrected({10, 20, 0, 40, 50}, {10}, area, true),
              (std::vector<uint32_t>{10, 20, 30, 40, 50}))
        << "column 10 of 512 mirrored is column 503";
}

TEST(DudColumnCorrection, BinningBelowOneRepairsNothingAndEnds) {
    // The row width is divided by the binning, so 0 and negative values have to be turned away
    // before that division and before any walk along the rows.
    for (const int32_t bin : {0, -1}) {
        EXPECT_EQ(Corrected({1, 2, 3, 4}, {2}, TTrackArea{1, 1, 4, 1, 1, bin}),
                  (std::vector<uint32_t>{1, 2, 3, 4}));
    }
    // Four columns divided by a binning of 8 give 0, and rows of no width could not be stepped
    // through.
    EXPECT_EQ(Corrected({1, 2}, {2}, TTrackArea{1, 1, 4, 1, 1, 8}), (std::vector<uint32_t>{1, 2}))
        << "binned width 0";
}

TEST(DudColumnCorrection, CountIsBoundedByTheList) {
    std::vector<uint32_t> pixels{100, 7, 103};
    const std::vector<int32_t> duds{2};
    // A count of 1000 with a single entry must stop at the end of the list; the one dud is still
    // repaired.
    CorrectDudColumns(StateOf(1000), std::span<uint32_t>(pixels), std::span<const int32_t>(duds),
                      TTrackArea{1, 1, 3, 1, 1, 1}, 512);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{100, 101, 103}));
}

TEST(DudColumnCorrection, RampPaintsTheDudColumnDownTheRows) {
    constexpr std::size_t kRows = 60;
    std::vector<uint16_t> pixels(2 * kRows, 7);
    const std::vector<int32_t> duds{2};
    // The area is one row high, yet 60 rows are painted: the number of rows follows from the
    // length of the span, and the area supplies the width.
    CorrectDudColumns(StateOf(1, false, true), std::span<uint16_t>(pixels),
                      std::span<const int32_t>(duds), TTrackArea{1, 1, 2, 1, 1, 1}, 512);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[3], 644);
    // The ramp rises by 644 a row, so row 57 holds 57 * 644 = 36708, its highest value. The good
    // column beside it keeps its 7.
    EXPECT_EQ(pixels[2 * 57 + 1], 36708);
    EXPECT_EQ(pixels[2 * 58 + 1], 0) << "starts again after 36708";
    EXPECT_EQ(pixels[0], 7);
}

class MicroAcquiredDataTest : public MicroPciTest {
protected:
    static constexpr uint32_t kImages = 3;
    static constexpr uint32_t kPixels = 32 * 16;

    // A kinetic series of three images prepared from the settings and acquired whole.
    Micro& AcquiredSeries() {
        // Written before the camera is opened; the dud column named here is the one the copied
        // images are repaired for.
        WriteIni("[System]\nDud=2\n");
        Micro& micro = OpenMicro();
        EXPECT_EQ(micro.AllocateAcquisitionBuffer(kPixels, 16), kSuccess);
        micro.StartEventThread();
        TAcqData& settings = Slots().Settings(0);
        settings.no_horizontal_pixels = 32;
        settings.no_vertical_pixels = 16;
        // 32 columns by 16 rows must agree with kPixels, which is also used for the buffer and the
        // image size.
        settings.sub_images = {TTrackArea{1, 16, 32, 1, 1, 1}};
        settings.mode = 3;
        settings.number_in_series = kImages;
        settings.no_of_accumulations = 1;
        settings.exposure_time = 0.01f;
        settings.kinetic_cycle_time = 0.1f;
        micro.SetImageSize(0, kPixels);
        // The order counts: the settings are prepared first, the memory is then built for them,
        // and the start comes last. The store fetched below exists once the memory has been
        // prepared.
        EXPECT_EQ(micro.PrepareAcquisition(settings, true), kSuccess);
        EXPECT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
        EXPECT_EQ(micro.StartAcquisition(), kSuccess);
        auto* const store = micro.GetAcqMem()->GetStore32Handle()->mp_store;
        // The images arrive while the test runs, so it polls until the newest stored image is
        // number three.
        EXPECT_TRUE(WaitUntil([store] {
            uint32_t first = 0;
            uint32_t last = 0;
            AcqMemStoreGetImageRange32(store, first, last);
            return last == kImages;
        }));
        // Stops the camera once the series is complete, before tests write into the stored images.
        micro.AbortAcquisition();
        return micro;
    }

    // Writes `value` into pixel `pixel` of stored image `image` (from 1).
    static void Poke(Micro& micro, uint32_t image, uint32_t pixel, uint32_t value) {
        auto* const store = micro.GetAcqMem()->GetStore32Handle()->mp_store;
        // Image numbers count from 1 but the store's index counts from 0. The lock and the unlock
        // must name the same index, and a null pointer ends the helper before anything is written.
        uint32_t* const pixels = AcqMemStoreLockImage32(store, image - 1);
        ASSERT_NE(pixels, nullptr);
        pixels[pixel] = value;
        AcqMemStoreUnlockImage32(store, image - 1);
    }
};

TEST_F(MicroAcquiredDataTest, PreparedSeriesIsCopiedOutRepairedAndSaturated) {
    Micro& micro = AcquiredSeries();
    // Pixels 0 and 2 are the good neighbours of dud column 2, which is pixel 1. 70000 is beyond 16
    // bits; cut to its low bits it would be 4464.
    Poke(micro, 2, 0, 100);
    Poke(micro, 2, 2, 103);
    Poke(micro, 2, 5, 70000);

    std::vector<uint32_t> wide(kPixels);
    ASSERT_EQ(micro.GetAcquiredImage(wide.data(), 2), kSuccess);
    EXPECT_EQ(wide[1], 101u) << "the INI's dud column 2 between 100 and 103";
    EXPECT_EQ(wide[5], 70000u);

    std::vector<uint16_t> narrow(kPixels);
    ASSERT_EQ(micro.GetAcquiredImage16(narrow.data(), 2), kSuccess);
    EXPECT_EQ(narrow[5], 65535) << "saturated, not cut to its low bits";

    // The first and last numbers of the series are both valid.
    for (const int32_t image : {1, 3}) {
        EXPECT_EQ(micro.GetAcquiredImage(wide.data(), image), kSuccess) << image;
    }
}

TEST_F(MicroAcquiredDataTest, NumbersOutsideTheStoreLeaveTheOutputAlone) {
    Micro& micro = AcquiredSeries();
    // One below the first image, a negative number and one past the last. The cast keeps the list
    // signed, as kImages is unsigned.
    for (const int32_t image : {0, -1, static_cast<int32_t>(kImages) + 1}) {
        std::vector<uint32_t> output(kPixels, 0xABCD);
        EXPECT_EQ(micro.GetAcquiredImage(output.data(), image), kNoImage) << image;
        EXPECT_EQ(output, std::vector<uint32_t>(kPixels, 0xABCD)) << image;
    }
}

// A plan whose images changed after the store was built, as a timings query's set-up for new
// settings leaves it: the copy reads the stored images as they were planned, whole.
TEST_F(MicroAcquiredDataTest, PlanChangedSinceTheStoreReadsTheStoredImages) {
    Micro& micro = AcquiredSeries();
    std::vector<std::vector<uint32_t>> stored;
    for (int32_t image = 1; image <= static_cast<int32_t>(kImages); ++image) {
        // One element more than an image serves as a guard: it must still hold 0xABCD after the
        // copy.
        stored.emplace_back(kPixels + 1, 0xABCD);
        ASSERT_EQ(micro.GetAcquiredImage(stored.back().data(), image), kSuccess) << image;
        ASSERT_EQ(stored.back()[kPixels], 0xABCDu) << "nothing past the image";
    }
    // Half the size must not shorten the copy, and four times the size must not make it run past
    // the stored image. Comparing the whole vector covers the guard element too.
    for (const uint32_t pixels : {kPixels / 2, 4 * kPixels}) {
        micro.SetImageSize(0, static_cast<int32_t>(pixels));
        for (int32_t image = 1; image <= static_cast<int32_t>(kImages); ++image) {
            std::vector<uint32_t> output(kPixels + 1, 0xABCD);
            EXPECT_EQ(micro.GetAcquiredImage(output.data(), image), kSuccess) << image;
            EXPECT_EQ(output, stored[static_cast<std::size_t>(image - 1)])
                << pixels << " " << image;
        }
    }
}

TEST_F(MicroAcquiredDataTest, NoAcquisitionMemoryHasNoImage) {
    Micro& micro = OpenMicro();
    std::vector<uint16_t> output(4, 9);
    EXPECT_EQ(micro.GetAcquiredImage16(output.data(), 1), kNoImage);
    EXPECT_EQ(output, std::vector<uint16_t>(4, 9));
}

TEST_F(MicroAcquiredDataTest, HardwareVersionSplitsTheReplyWords) {
    Micro& micro = OpenMicro();
    Micro::THardwareVersion version;

    ASSERT_EQ(micro.GetHardwareVersion(version), kSuccess);

    EXPECT_EQ(version.words, (std::array<uint16_t, 4>{1, 38, 0, 178}));
}

TEST_F(MicroAcquiredDataTest, FrameSequenceRestartStopsAndReArmsTheHead) {
    Micro& micro = OpenMicro();
    ASSERT_EQ(micro.AllocateAcquisitionBuffer(kPixels, 16), kSuccess);
    // Taken beforehand, so the check below counts the abort made by the restart alone.
    const uint32_t aborts = Head().Commands().Records().abortCount;

    micro.RestartFrameSequencePCI();

    const OrvelSim::HeadRecords records = Head().Commands().Records();
    EXPECT_EQ(records.abortCount, aborts + 1);
    EXPECT_EQ(records.rearmCount, 1u);
    EXPECT_EQ(records.bufferWords, micro.GetDevice()->GetMappedBuffer()) << "buffer half 0 first";
}

TEST_F(MicroAcquiredDataTest, FrameSequenceRestartStartsFromTheCardsCurrentHalfOnly) {
    Micro& micro = OpenMicro();
    ASSERT_EQ(micro.AllocateAcquisitionBuffer(kPixels, 16), kSuccess);
    const std::array<uint32_t, 2> mapped = micro.GetDevice()->GetMappedBuffer();
    constexpr uint32_t kHalf = OrvelDevice::PCIRequest::kCurrentBufferHalf;

    // Makes the card report half 1 as the current one. The head must then receive the two
    // addresses in swapped order, beginning with the half the card is on.
    Card().Faults().SetAnswerWord(kHalf, 1, 1);
    micro.RestartFrameSequencePCI();
    EXPECT_EQ(Head().Commands().Records().bufferWords,
              (std::array<uint32_t, 2>{mapped[1], mapped[0]}))
        << "the current half first";

    Card().Faults().SetAnswerWord(kHalf, 1, 2);
    micro.RestartFrameSequencePCI();
    // The single re-arm was made by the first restart; the buffer has halves 0 and 1, so a
    // reported 2 is refused.
    EXPECT_EQ(Head().Commands().Records().rearmCount, 1u) << "no half 2: nothing re-armed";
}

class MicroUsbForwardersTest : public MicroUsbTest {};

TEST_F(MicroUsbForwardersTest, HardwareVersionOfAUsbCameraIsZeroAndSendsNothing) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();
    ASSERT_TRUE(micro.LoadFirmware());
    Micro::THardwareVersion version;
    // A value other than zero, so that the zeros below prove the call wrote its result. The words
    // and the value are two views of the same version and are both checked.
    version.value = 7;

    EXPECT_EQ(micro.GetHardwareVersion(version), kSuccess);

    EXPECT_EQ(version.words, (std::array<uint16_t, 4>{}));
    EXPECT_EQ(version.value, 0u);
}

}  // namespace
