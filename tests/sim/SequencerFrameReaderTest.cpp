// The simulated head's reading of a loaded program: a frame's area and binning follow from the
// rows shifted and dumped below it, the row shifts of a bin, the columns drained before it and
// summed per conversion; shutter steps and keep-clean between frames read nothing; a frame's
// period runs from its exposure to the next; a program that reads no regular area inside the
// sensor, or none loaded, gives no frame; tracks apart are areas of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "SequencerProgramImage.h"
#include "head/SequencerMemoryLayout.h"
#include "sim/head/SequencerChargeModel.h"
#include "sim/head/SequencerFrameCache.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SequencerRecorder.h"
#include "sim/head/SequencerWalk.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

using OrvelSim::FrameGeometry;
using OrvelSim::SequencerFrameReader;
using OrvelSim::SequencerWalk;
using OrvelTest::BinnedReadout;

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 8;

bool SameArea(const FrameGeometry& a, const FrameGeometry& b) {
    return a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top &&
           a.horizontalBin == b.horizontalBin && a.verticalBin == b.verticalBin;
}

std::optional<OrvelSim::SequencerFrame> ReadBuilt(const BinnedReadout& readout) {
    return SequencerFrameReader::Read(SequencerWalk(OrvelTest::BuildBinnedReadout(readout).image),
                                      kWidth, kHeight);
}

struct AreaCase {
    const char* name;
    BinnedReadout readout;
    FrameGeometry area;
};

}  // namespace

TEST(SequencerFrameReader, AreaAndBinningFollowTheShiftsDrainsAndConversions) {
    const AreaCase cases[] = {
        {"whole sensor", {.bins = 16, .rowsOfBins = 8}, {1, 16, 1, 8, 1, 1}},
        {"binned sub-area",
         {.skippedRows = 2,
          .verticalBin = 2,
          .leftColumn = 4,
          .horizontalBin = 3,
          .bins = 3,
          .rowsOfBins = 2},
         {4, 12, 3, 6, 3, 2}},
        {"one bin of the whole sensor",
         {.verticalBin = 8, .horizontalBin = 16, .bins = 1, .rowsOfBins = 1},
         {1, 16, 1, 8, 16, 8}},
        {"last pixel",
         {.skippedRows = 7, .leftColumn = 16, .bins = 1, .rowsOfBins = 1},
         {16, 16, 8, 8, 1, 1}},
    };
    for (const AreaCase& c : cases) {
        const auto frame = ReadBuilt(c.readout);
        ASSERT_TRUE(frame.has_value()) << c.name;
        EXPECT_TRUE(SameArea(frame->area, c.area))
            << c.name << ": " << frame->area.left << "-" << frame->area.right << " x "
            << frame->area.bottom << "-" << frame->area.top << " bins " << frame->area.horizontalBin
            << " x " << frame->area.verticalBin;
    }
}

// Keep-clean, dump and shutter steps of the next frame fall in this frame's period; its
// exposure is the exposure block's 100 units of 2 clock periods.
TEST(SequencerFrameReader, FramePeriodRunsFromOneExposureToTheNext) {
    const auto built = OrvelTest::BuildBinnedReadout({.skippedRows = 1, .frames = 3});
    const SequencerWalk walk(built.image);
    const auto frame = SequencerFrameReader::Read(walk, kWidth, kHeight);
    ASSERT_TRUE(frame.has_value());
    const auto block = walk.BlockClocks(built.frameLevel, built.frameLine);
    ASSERT_FALSE(block.offArea);
    EXPECT_EQ(frame->periodClocks, block.clocks);
    EXPECT_EQ(frame->exposureClocks, 200u);
    EXPECT_DOUBLE_EQ(frame->PeriodMicroseconds(), block.clocks * 0.025);
}

TEST(SequencerFrameReader, ProgramsThatReadNoRegularAreaGiveNone) {
    const struct {
        const char* name;
        BinnedReadout readout;
    } cases[] = {
        {"a bin past the last column", {.leftColumn = 12, .horizontalBin = 2, .bins = 3}},
        {"conversions past the last column", {.leftColumn = 15, .bins = 4}},
        {"rows past the top", {.rowsOfBins = 9}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadBuilt(c.readout).has_value()) << c.name;
    }
    const std::vector<uint8_t> nothing(SequencerMemory::kImageSize, 0);
    EXPECT_FALSE(SequencerFrameReader::Read(SequencerWalk(nothing), kWidth, kHeight).has_value());
}

// Rows skipped without a dump join the first row of bins: the frame reads it as an area apart
// from the rows of bins above it, as a readout of tracks reads each track.
TEST(SequencerFrameReader, RowsOfBinsUnlikeTheOnesBelowAreReadApart) {
    const auto frame = ReadBuilt({.skippedRows = 2, .dumpSkippedRows = false});
    ASSERT_TRUE(frame.has_value());
    ASSERT_EQ(frame->regions.size(), 2u);
    EXPECT_TRUE(SameArea(frame->regions[0], {1, 4, 1, 3, 1, 3}));
    EXPECT_TRUE(SameArea(frame->regions[1], {1, 4, 4, 4, 1, 1}));
    EXPECT_TRUE(SameArea(frame->area, frame->regions[0]));
}

// An exposure counted on three loop levels, as the shipped masters count an hour: 65536 unit
// passes and a dump, run 65536 times, run 1000 times. Each pass of the dump block after the first
// moves no charge, so the reader takes the passes at once and reads the whole frame and its whole
// exposure, where following the 10^8 runs pass by pass would end past what it follows.
TEST(SequencerFrameReader, ExposureCountedInNestedLoopsIsReadWhole) {
    using Signals = OrvelSim::SequencerSignals;
    OrvelTest::SequencerProgramImage program;
    const uint64_t code1 = uint64_t{1} << 40;  // a word of 2 clock periods
    const int32_t rowShift = program.Pattern({0x3, 0x6, 0xC, 0x9});
    const int32_t dump = program.Pattern({Signals::kDumpGateBit});
    const int32_t expose = program.Pattern({Signals::kExposureBit | code1});
    const int32_t drain =
        program.Pattern({Signals::kResetBit, Signals::kSerialClockBit | Signals::kResetBit});
    const int32_t sum = program.Pattern({Signals::kSerialClockBit});
    const int32_t convert = program.Pattern({Signals::kConversionBit | Signals::kResetBit});

    const int32_t units = program.Block(0, {{expose, 65536}, {dump, 1}});
    const int32_t rowStart = program.Block(0, {{rowShift, 1}, {drain, 1}});
    const int32_t pixel = program.Block(0, {{sum, 1}, {convert, 1}});
    const int32_t rowEnd = program.Block(0, {{drain, 1}});
    const int32_t passes = program.Block(1, {{units, 65536}});
    const int32_t row = program.Block(1, {{rowStart, 1}, {pixel, kWidth}, {rowEnd, 1}});
    const int32_t frame = program.Block(2, {{passes, 1000}, {row, kHeight}});
    program.Block(3, {{frame, 2}});

    const auto read = SequencerFrameReader::Read(SequencerWalk(program.Bytes()), kWidth, kHeight);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(SameArea(read->area, {1, kWidth, 1, kHeight, 1, 1}));
    EXPECT_EQ(read->exposureClocks, uint64_t{2} * 65536 * 65536 * 1000);
}

namespace {

// Loads `image` as the host does: the whole image after 0x1B := 0, bracketed by sequencer control
// writes.
void Load(OrvelSim::SequencerRecorder& recorder, const std::vector<uint8_t>& image) {
    recorder.Write(std::vector<uint8_t>{SequencerMemory::kSequencerControl, 0});
    recorder.Write(std::vector<uint8_t>{SequencerMemory::kMemoryAddress, 0});
    recorder.Write(image);
    recorder.Write(std::vector<uint8_t>{SequencerMemory::kSequencerControl, 1});
}

}  // namespace

// A program loaded again after others is not read again while it is among the last readings
// kept: a reading that has to walk the program comes to nothing once stopped, a kept one does not.
TEST(SequencerFrameCache, ProgramsLoadedInTurnAreReadOnce) {
    const auto recorder = std::make_shared<OrvelSim::SequencerRecorder>(
        std::make_shared<OrvelSim::RegisterMapDevice>());
    OrvelSim::SequencerFrameCache cache(recorder, 0.025);
    std::stop_source stopped;
    stopped.request_stop();

    std::vector<std::vector<uint8_t>> programs;
    for (uint32_t i = 0; i <= OrvelSim::SequencerFrameCache::kKeptReadings; ++i) {
        programs.push_back(
            OrvelTest::BuildBinnedReadout(
                {.skippedRows = i % kHeight, .bins = 1 + i / kHeight, .rowsOfBins = 1})
                .image);
    }
    Load(*recorder, programs[0]);
    const auto first = cache.Read(kWidth, kHeight);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(cache.Read(kWidth + 1, kHeight, stopped.get_token()).has_value())
        << "another sensor size is read anew";
    Load(*recorder, programs[1]);
    ASSERT_TRUE(cache.Read(kWidth, kHeight).has_value());

    Load(*recorder, programs[0]);
    const auto kept = cache.Read(kWidth, kHeight, stopped.get_token());
    ASSERT_TRUE(kept.has_value()) << "read again";
    EXPECT_TRUE(SameArea(kept->area, first->area));
    EXPECT_EQ(kept->clockPeriodMicroseconds, 0.025);

    // As many other programs as readings are kept push the first one out.
    for (size_t i = 1; i < programs.size(); ++i) {
        Load(*recorder, programs[i]);
        ASSERT_TRUE(cache.Read(kWidth, kHeight).has_value()) << i;
    }
    Load(*recorder, programs[0]);
    EXPECT_FALSE(cache.Read(kWidth, kHeight, stopped.get_token()).has_value());
}

namespace {

// Reads the rows in the register: the settle element and the columns left of `left` drained,
// then `bins` pixels of `width` columns each.
void ReadRow(OrvelSim::ChargeModel& model, int32_t left, int32_t width, int32_t bins) {
    for (int32_t k = 0; k < SequencerFrameReader::kSettleElements + left - 1; ++k) {
        model.Apply({.clock = true});
    }
    model.Apply({.reset = true});
    for (int32_t bin = 0; bin < bins; ++bin) {
        for (int32_t k = 0; k < width; ++k) {
            model.Apply({.clock = true});
        }
        model.Apply({.conversion = true, .reset = true});
    }
    model.Apply({.dump = true});
}

}  // namespace

// Random tracks: each track's rows summed to one row of bins, the rows between tracks dumped.
// The tracks are areas of their own in the order read, no one area; rows of bins alike one above
// the other are one area.
TEST(SequencerChargeModel, TracksApartAreAreasOfTheirOwn) {
    OrvelSim::ChargeModel model(kWidth, kHeight);
    model.MoveRows(1);
    model.Apply({.dump = true});
    model.MoveRows(2);
    ReadRow(model, 3, 2, 4);  // rows 2 and 3, columns 3 to 10
    model.MoveRows(2);
    model.Apply({.dump = true});
    model.MoveRows(1);
    ReadRow(model, 3, 2, 4);  // row 6
    model.MoveRows(1);
    ReadRow(model, 3, 2, 4);  // row 7, below it row 6 alike
    EXPECT_FALSE(model.Area().has_value());
    const std::vector<FrameGeometry> regions = model.Regions();
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(SameArea(regions[0], {3, 10, 2, 3, 2, 2}));
    EXPECT_TRUE(SameArea(regions[1], {3, 10, 6, 7, 2, 1}));
    // A track past the sensor's top leaves no areas at all.
    model.MoveRows(1);
    ReadRow(model, 3, 2, 4);  // row 8
    model.MoveRows(1);
    ReadRow(model, 3, 2, 4);  // row 9: none of the sensor
    EXPECT_TRUE(model.Regions().empty());
}
