// The simulated head's model of the charge a loaded program moves, pattern word by pattern word:
// the rows in the serial register (a row that moves on while the register holds rows not yet
// clocked out joins them: vertical binning; one that moves on after the register was clocked or
// dumped starts a new group), the serial clocks since those rows arrived, and the columns in the
// output node since its last reset (clocks without a reset between: horizontal binning). A
// conversion reads a pixel unless register and node are empty (a shutter step). Charge left in
// the register when new rows arrive is not modelled: the programs drain or read every row to its
// end. A frame-transfer program first moves the whole image area at once into the sensor's
// store and then shifts it out row by row: a row move or dump that follows an unclocked register
// holding every image row starts again at the first row. The simulated sensor has no dark rows
// or columns.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sensor/FrameGeometry.h"

namespace OrvelSim {

// What the head does in one pattern word.
struct WordSignals {
    uint64_t clocks = 0;
    bool rowMoves = false;
    bool clock = false;
    bool conversion = false;
    bool reset = false;
    bool dump = false;
};

// A pattern as the head runs it: its serial steps word by word, or only how many rows it moves.
struct PatternEffect {
    std::vector<WordSignals> words;
    uint64_t clocks = 0;
    uint64_t rowMoves = 0;
    bool serial = false;    // clocks, converts, resets or dumps
    bool exposure = false;  // integrates and moves no charge

    static PatternEffect Of(const std::vector<uint64_t>& words);
};

// 1-based sensor rows or columns, first to last.
struct Span {
    int64_t first = 0;
    int64_t last = 0;
    int64_t Size() const { return last - first + 1; }
    bool operator==(const Span&) const = default;
};

// Pixels of one group of rows, side by side.
struct BinRow {
    Span rows;
    int64_t left = 0;
    int64_t binWidth = 0;
    int64_t bins = 0;
};

class ChargeModel {
public:
    ChargeModel(int32_t width, int32_t height) : mWidth(width), mHeight(height) {}

    // `count` rows move on into the serial register.
    void MoveRows(uint64_t count);
    // One pattern word.
    void Apply(const WordSignals& step);
    // A pattern run `times` times in a row.
    void Run(const PatternEffect& effect, uint64_t times);

    bool HasRead() const { return mPixels > 0; }
    uint64_t PixelsRead() const { return mPixels; }
    // The rows of bins read so far, in order.
    const std::vector<BinRow>& BinRows() const { return mBinRows; }
    // False once a conversion read no bin next to the one before it in its row (another width
    // or a gap), or charge that is no pixel of the sensor.
    bool Regular() const { return mRegular; }

    // The area the rows of bins make: none unless they lie one above the other without gaps,
    // alike and inside the sensor.
    std::optional<FrameGeometry> Area() const;
    // The areas the rows of bins make in the order they were read, each of rows of bins alike
    // that lie one above the other without gaps (random tracks: a track's rows summed to one row
    // of bins, the tracks apart); none unless every row of bins lies inside the sensor.
    std::vector<FrameGeometry> Regions() const;

private:
    // Rows moved at once are counted up to this: far past any sensor, short of overflow.
    static constexpr uint64_t kFarRows = uint64_t{1} << 40;

    void LeaveStore();
    void ClockSerial();
    void Convert();

    const int64_t mWidth;
    const int64_t mHeight;
    int64_t mNextRow = 1;
    std::optional<Span> mRegister;
    int64_t mClocked = 0;
    std::optional<Span> mNode;
    Span mNodeRows;
    bool mNodeMixed = false;
    uint64_t mPixels = 0;
    bool mRegular = true;
    std::vector<BinRow> mBinRows;
};

}  // namespace OrvelSim
