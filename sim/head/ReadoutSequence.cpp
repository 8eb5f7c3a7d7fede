// The head's reading of the region readout sequence.
#include "sim/head/ReadoutSequence.h"

#include <algorithm>
#include <limits>

namespace OrvelSim {
namespace {

constexpr uint32_t kEndOfRow = 0x8000;
// Includes the row flag, so a match needs both bits; 0x4000 alone stays part of a count.
constexpr uint32_t kEndOfList = 0xC000;
constexpr uint32_t kCountMask = 0x7FFF;

bool IsEndOfList(uint32_t word) {
    return (word & kEndOfList) == kEndOfList;
}
bool IsEndOfRow(uint32_t word) {
    return (word & kEndOfRow) != 0;
}
uint32_t CountOf(uint32_t word) {
    return word & kCountMask;
}

// Shift times of command 7 in microseconds; all 0 without the block.
struct ShiftTimes {
    double dummyRow = 0.0;
    double dataRow = 0.0;
    double settle = 0.0;
    double dummyPixel = 0.0;
    double dataPixel = 0.0;

    // Clocking n pixels: the first at its own rate, the rest at the data rate.
    double DummyPixels(uint64_t n) const {
        // A count of 0 still costs one pixel's time, here and in DataPixels.
        return n > 1 ? dummyPixel + static_cast<double>(n - 1) * dataPixel : dummyPixel;
    }
    double DataPixels(uint64_t n) const {
        return n > 1 ? static_cast<double>(n) * dataPixel : dataPixel;
    }
};

ShiftTimes TimesOf(const AcquisitionParameters* parameters) {
    if (parameters == nullptr) {
        return {};
    }
    // Filled by position, so the order must match the fields of ShiftTimes.
    return {static_cast<double>(parameters->DummyVerticalShiftMicroseconds()),
            static_cast<double>(parameters->VerticalShiftMicroseconds()),
            static_cast<double>(parameters->VerticalToHorizontalMicroseconds()),
            static_cast<double>(parameters->DummyHorizontalShiftMicroseconds()),
            static_cast<double>(parameters->PixelReadoutMicroseconds())};
}

// Hands out the words in order from a view it does not own; at the end Next returns false and
// leaves its argument unchanged.
class WordReader {
public:
    explicit WordReader(std::span<const uint32_t> words) : mWords(words) {}
    bool Next(uint32_t& word) {
        if (mNext >= mWords.size()) {
            return false;
        }
        word = mWords[mNext++];
        return true;
    }

private:
    std::span<const uint32_t> mWords;
    size_t mNext = 0;
};

}  // namespace

// One pass over the words keeps two positions: `shifted`, the rows moved since the start, and
// `column`, the last pixel clocked in the current row. Subtracting the dummy rows and starting
// left of the dummy columns turns both into 1-based sensor coordinates. Words that end early give
// no summary rather than a partial one.
std::optional<ReadoutSequenceSummary> SummariseReadoutSequence(
    std::span<const uint32_t> words, const ImageGeometryBlock& geometry,
    const AcquisitionParameters* parameters) {
    const ShiftTimes times = TimesOf(parameters);
    const int64_t bottomDummy = geometry.BottomDummyRows();
    const int64_t rows = geometry.SensorRows();
    const int64_t columns = geometry.SensorColumns();
    const int64_t leading = geometry.LeftDummyColumns();
    const uint64_t rowPixels =
        static_cast<uint64_t>(columns + leading) + geometry.RightDummyColumns();

    ReadoutSequenceSummary summary;
    bool reads = false;
    int64_t shifted = 0;  // rows shifted so far, dummy rows included
    WordReader reader(words);
    uint32_t skip = 0;
    while (true) {
        if (!reader.Next(skip)) {
            return std::nullopt;
        }
        if (IsEndOfList(skip)) {
            break;
        }
        shifted += CountOf(skip);
        // A skip of 0 rows costs no time; any other adds one settle and one clocking of pixels for
        // the whole group, not one per row.
        if (CountOf(skip) != 0) {
            summary.readoutMicroseconds +=
                CountOf(skip) * times.dummyRow + times.settle +
                times.DummyPixels(static_cast<uint64_t>(columns + leading));
        }
        uint32_t repeat = 0;
        uint32_t rowsPerOutputRow = 0;
        if (!reader.Next(repeat) || !reader.Next(rowsPerOutputRow)) {
            return std::nullopt;
        }
        const int64_t binRows = CountOf(rowsPerOutputRow);
        double rowTime = binRows * times.dataRow + times.settle;
        int64_t column = -leading;  // sensor column of the last pixel clocked, 1-based
        uint64_t rowOutput = 0;
        for (uint32_t word = 0;;) {
            if (!reader.Next(word)) {
                return std::nullopt;
            }
            if (IsEndOfRow(word)) {
                rowTime += times.DummyPixels(CountOf(word));
                break;
            }
            uint32_t count = 0;
            uint32_t bin = 0;
            if (!reader.Next(count) || !reader.Next(bin) || CountOf(bin) == 0) {
                return std::nullopt;
            }
            // With 10 leading columns, a segment that skips 10 and reads 5 bins of 4 gets left =
            // -10 + 10 + 1 = 1 and right = 1 + 20 - 1 = 20; the next segment counts on from 20.
            const int64_t left = column + CountOf(word) + 1;
            const int64_t right = left + int64_t{CountOf(count)} * CountOf(bin) - 1;
            // Rewritten until pixels are really read: a segment of 0 bins leaves rowOutput at 0,
            // and a block repeated 0 times leaves reads false. With 2 dummy rows, both skipped,
            // bottom is 2 - 2 + 1 = 1.
            if (!reads && rowOutput == 0) {
                summary.area.left = static_cast<int32_t>(left);
                summary.area.right = static_cast<int32_t>(right);
                summary.area.horizontalBin = static_cast<int32_t>(CountOf(bin));
                summary.area.verticalBin = static_cast<int32_t>(std::max<int64_t>(binRows, 1));
                summary.area.bottom = static_cast<int32_t>(shifted - bottomDummy + 1);
            }
            column = right;
            rowOutput += CountOf(count);
            rowTime +=
                times.DataPixels(CountOf(word)) + CountOf(count) * times.DataPixels(CountOf(bin));
        }
        summary.readoutMicroseconds += CountOf(repeat) * rowTime;
        shifted += int64_t{CountOf(repeat)} * binRows;
        summary.pixels += CountOf(repeat) * rowOutput;
        // `shifted` already includes this block, so top is its last row; later reading blocks
        // raise it, across any rows skipped between them.
        if (rowOutput > 0 && CountOf(repeat) > 0) {
            reads = true;
            summary.area.top = static_cast<int32_t>(shifted - bottomDummy);
        }
    }
    // Full vertical binning bins the dummy rows too; the sensor gives only its own rows.
    FrameGeometry& area = summary.area;
    // With 4 dummy rows and 256 sensor rows binned by 260, bottom goes from -3 to 1 and
    // verticalBin from 260 to 256. Columns are not clamped: outside the sensor they give no
    // summary.
    area.bottom = static_cast<int32_t>(std::max<int64_t>(area.bottom, 1));
    area.top = static_cast<int32_t>(std::min<int64_t>(area.top, rows));
    area.verticalBin = std::min(area.verticalBin, std::max(area.top - area.bottom + 1, 1));
    if (!reads || area.left < 1 || area.right > columns || area.bottom < 1 || area.top > rows ||
        area.top < area.bottom) {
        return std::nullopt;
    }
    summary.clearMicroseconds = static_cast<double>(rows + bottomDummy) * times.dummyRow;
    summary.keepCleanMicroseconds =
        summary.clearMicroseconds + times.DummyPixels(rowPixels) + times.settle;
    return summary;
}

}  // namespace OrvelSim
