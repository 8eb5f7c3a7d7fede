// The charge-transfer reading of a loaded program. The model keeps what a frame needs: the rows
// in the serial register (a row that moves on while the register holds rows not yet clocked out
// joins them: vertical binning; one that moves on after the register was clocked or dumped
// starts a new group), the serial clocks since those rows arrived, and the columns in the output
// node since its last reset (clocks without a reset between: horizontal binning). A conversion
// reads a pixel of the frame unless register and node are empty (a shutter step). Charge left in
// the register when new rows arrive is not modelled: the programs drain or read every row to its
// end. A frame-transfer program first moves the whole image area at once into the sensor's
// store and then shifts it out row by row: a row move or dump that follows an unclocked register
// holding every image row starts again at the first row. The simulated sensor has no dark rows
// or columns.
#include "sim/head/SequencerFrameReader.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace OrvelSim {
namespace {

using Signals = SequencerSignals;

uint64_t SaturatingProduct(uint64_t value, uint64_t times) {
    uint64_t product = 0;
    return __builtin_mul_overflow(value, times, &product) ? UINT64_MAX : product;
}

uint64_t SaturatingSum(uint64_t sum, uint64_t value) {
    return __builtin_add_overflow(sum, value, &sum) ? UINT64_MAX : sum;
}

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

    static PatternEffect Of(const std::vector<uint64_t>& words) {
        PatternEffect effect;
        bool integrates = false;
        for (const uint64_t word : words) {
            WordSignals step;
            step.rowMoves = (word & Signals::kPhaseMask) == Signals::kRowMovesPhase;
            step.clock = (word & Signals::kSerialClockBit) != 0;
            step.conversion = (word & Signals::kConversionBit) != 0;
            step.reset = (word & Signals::kResetBit) != 0;
            step.dump = (word & Signals::kDumpGateBit) != 0;
            integrates = integrates || (word & Signals::kExposureBit) != 0;
            effect.rowMoves += step.rowMoves ? 1 : 0;
            effect.serial =
                effect.serial || step.clock || step.conversion || step.reset || step.dump;
            step.clocks = SequencerWalk::WordClocks(word);
            effect.clocks += step.clocks;
            effect.words.push_back(step);
        }
        effect.exposure = integrates && effect.rowMoves == 0 && !effect.serial;
        return effect;
    }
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

    void MoveRows(uint64_t count) {
        if (count == 0) {
            return;
        }
        const auto more = static_cast<int64_t>(std::min<uint64_t>(count, kFarRows));
        LeaveStore();
        if (!mRegister || mClocked > 0) {
            mRegister = Span{mNextRow, mNextRow};
            mClocked = 0;
            mRegister->last += more - 1;
        } else {
            mRegister->last += more;
        }
        mNextRow += more;
    }

    void Apply(const WordSignals& step) {
        if (step.rowMoves) {
            MoveRows(1);
        }
        if (step.clock) {
            ClockSerial();
        }
        if (step.conversion) {
            Convert();
        }
        if (step.reset) {
            mNode.reset();
            mNodeMixed = false;
        }
        if (step.dump) {
            LeaveStore();
            mRegister.reset();
            mClocked = 0;
        }
    }

    bool HasRead() const { return mPixels > 0; }
    uint64_t PixelsRead() const { return mPixels; }

    std::optional<FrameGeometry> Area() const {
        if (!mRegular || mBinRows.empty()) {
            return std::nullopt;
        }
        const BinRow& first = mBinRows.front();
        const int64_t height = first.rows.Size();
        for (size_t i = 0; i < mBinRows.size(); ++i) {
            const BinRow& row = mBinRows[i];
            const bool inLine =
                row.rows.first == first.rows.first + static_cast<int64_t>(i) * height &&
                row.rows.Size() == height && row.left == first.left &&
                row.binWidth == first.binWidth && row.bins == first.bins;
            if (!inLine) {
                return std::nullopt;
            }
        }
        const int64_t right = first.left + first.binWidth * first.bins - 1;
        const int64_t top = first.rows.first + height * static_cast<int64_t>(mBinRows.size()) - 1;
        if (right > mWidth || top > mHeight) {
            return std::nullopt;
        }
        return FrameGeometry{static_cast<int32_t>(first.left),       static_cast<int32_t>(right),
                             static_cast<int32_t>(first.rows.first), static_cast<int32_t>(top),
                             static_cast<int32_t>(first.binWidth),   static_cast<int32_t>(height)};
    }

private:
    // Rows moved at once are counted up to this: far past any sensor, short of overflow.
    static constexpr uint64_t kFarRows = uint64_t{1} << 40;

    // The whole image moved at once and then rows move or the register is dumped before a
    // serial clock: that was the frame transfer into the sensor's store, which the rows now
    // leave, first row first.
    void LeaveStore() {
        if (mRegister && mClocked == 0 && !mNode && mRegister->first == 1 &&
            mRegister->last >= mHeight) {
            mRegister.reset();
            mNextRow = 1;
        }
    }

    // The element next to the node moves in. Only image columns of the rows in the register
    // carry charge; an element that is no image column (the settle element, or one past the last
    // column) makes the node's charge no pixel of the area, unless a reset drains it.
    void ClockSerial() {
        ++mClocked;
        if (!mRegister) {
            return;  // nothing in the register: the clock brings nothing
        }
        const int64_t column = mClocked - SequencerFrameReader::kSettleElements;
        if (column < 1 || column > mWidth) {
            mNodeMixed = true;
            return;
        }
        if (!mNode) {
            mNode = Span{column, column};
            mNodeRows = *mRegister;
            return;
        }
        mNodeMixed = mNodeMixed || !(mNodeRows == *mRegister) || column != mNode->last + 1;
        mNode->last = column;
    }

    // A conversion while the register holds rows, or of a node holding charge, reads the frame;
    // one of an empty node from an empty register (a shutter step) reads nothing.
    void Convert() {
        if (!mNode && !mNodeMixed && !mRegister) {
            return;
        }
        ++mPixels;
        if (!mNode || mNodeMixed || mNodeRows.first < 1 || mNodeRows.last > mHeight) {
            mRegular = false;
            return;
        }
        const Span columns = *mNode;
        if (mBinRows.empty() || !(mBinRows.back().rows == mNodeRows)) {
            mBinRows.push_back({mNodeRows, columns.first, columns.Size(), 1});
            return;
        }
        BinRow& row = mBinRows.back();
        if (columns.first != row.left + row.binWidth * row.bins || columns.Size() != row.binWidth) {
            mRegular = false;
            return;
        }
        ++row.bins;
    }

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

// Follows the program's pattern runs from the first exposure to the end of the second frame.
class FrameFollower {
public:
    FrameFollower(const SequencerWalk& walk, int32_t width, int32_t height, std::stop_token stop)
        : mWalk(walk),
          mWidth(width),
          mHeight(height),
          mRunLimit(SequencerFrameReader::RunLimit(width, height)),
          mStop(std::move(stop)) {}

    // False once the frame is over, the program is past what the reader follows or a stop was
    // asked.
    bool Take(const SequencerWalk::PatternRun& run) {
        if (++mRuns > mRunLimit || StopAsked(mRuns)) {
            mGaveUp = true;
            return false;
        }
        const PatternEffect* const effect = EffectAt(run.address);
        if (effect == nullptr) {
            return false;
        }
        if (effect->exposure) {
            if (mModel && mModel->HasRead()) {
                if (mFirst) {
                    mSteadyClocks = mLastReadClock - mFirstReadClock;
                    mFinished = true;
                    return false;
                }
                mFirst = CurrentFrame();
                if (!mFirst) {
                    mFinished = true;
                    return false;
                }
                mFirstReadClock = mLastReadClock;
                NextFrame();
            }
            if (!mModel) {
                mModel.emplace(mWidth, mHeight);
            }
        }
        if (!mModel) {
            return true;  // before the first exposure nothing belongs to a frame
        }
        const uint64_t clocks = SaturatingProduct(effect->clocks, run.times);
        mClocks = SaturatingSum(mClocks, clocks);
        if (effect->exposure) {
            mExposureClocks = SaturatingSum(mExposureClocks, clocks);
        }
        if (!effect->serial) {
            mModel->MoveRows(SaturatingProduct(effect->rowMoves, run.times));
            mWordClock = SaturatingSum(mWordClock, clocks);
            return true;
        }
        for (uint64_t time = 0; time < run.times; ++time) {
            mWords += effect->words.size();
            if (mWords > SequencerFrameReader::kWordLimit || StopAsked(time)) {
                mGaveUp = true;
                return false;
            }
            for (const WordSignals& step : effect->words) {
                const uint64_t read = mModel->PixelsRead();
                mModel->Apply(step);
                if (step.clock) {
                    NoteSerialClock();
                }
                mWordClock = SaturatingSum(mWordClock, step.clocks);
                if (mModel->PixelsRead() != read) {
                    mLastReadClock = mWordClock;
                }
            }
        }
        return true;
    }

    // The first frame, once the walk ended or stopped at the exposure after the second frame;
    // where the program makes a second frame, its period is the time from the first frame's last
    // pixel read to the second's: a series delivers its frames at that pace, while a first frame
    // may start with a wait of its own (a frame-transfer readout's before the first exposure).
    std::optional<SequencerFrame> Frame() const {
        if (!mFirst) {
            return mGaveUp ? std::nullopt : CurrentFrame();
        }
        SequencerFrame frame = *mFirst;
        if (mSteadyClocks) {
            frame.periodClocks = *mSteadyClocks;
        } else if (!mGaveUp && mModel && mModel->HasRead()) {
            frame.periodClocks = mLastReadClock - mFirstReadClock;  // the program's last frame
        }
        return frame;
    }

    bool Finished() const { return mFinished || mFirst.has_value(); }

private:
    // Asked every so many steps of `count`: the token is shared with another thread.
    bool StopAsked(uint64_t count) const {
        constexpr uint64_t kStepsBetweenLooks = 4096;
        return count % kStepsBetweenLooks == 0 && mStop.stop_requested();
    }

    std::optional<SequencerFrame> CurrentFrame() const {
        if (!mModel || !mModel->HasRead()) {
            return std::nullopt;
        }
        const std::optional<FrameGeometry> area = mModel->Area();
        if (!area) {
            return std::nullopt;
        }
        return SequencerFrame{*area, mClocks, mExposureClocks, mSerialClockPeriod,
                              kDefaultPatternClockMicroseconds};
    }

    // The second frame is followed from its exposure with a sensor of its own.
    void NextFrame() {
        mModel.reset();
        mClocks = 0;
        mExposureClocks = 0;
    }

    void NoteSerialClock() {
        if (mLastSerialClock) {
            const uint64_t period = mWordClock - *mLastSerialClock;
            if (period > 0 && (mSerialClockPeriod == 0 || period < mSerialClockPeriod)) {
                mSerialClockPeriod = period;
            }
        }
        mLastSerialClock = mWordClock;
    }

    const PatternEffect* EffectAt(int32_t address) {
        auto found = mEffects.find(address);
        if (found == mEffects.end()) {
            const std::optional<std::vector<uint64_t>> words = mWalk.PatternWords(address);
            if (!words) {
                return nullptr;
            }
            found = mEffects.emplace(address, PatternEffect::Of(*words)).first;
        }
        return &found->second;
    }

    const SequencerWalk& mWalk;
    const int32_t mWidth;
    const int32_t mHeight;
    const uint64_t mRunLimit;
    const std::stop_token mStop;
    std::map<int32_t, PatternEffect> mEffects;
    std::optional<ChargeModel> mModel;
    uint64_t mClocks = 0;
    uint64_t mExposureClocks = 0;
    uint64_t mWords = 0;
    uint64_t mRuns = 0;
    // Clock periods since the first exposure, word by word, and where the last serial clock was.
    uint64_t mWordClock = 0;
    std::optional<uint64_t> mLastSerialClock;
    uint64_t mSerialClockPeriod = 0;
    bool mFinished = false;
    bool mGaveUp = false;
    std::optional<SequencerFrame> mFirst;
    // Clock periods since the first exposure at the last pixel read, and at the first frame's.
    uint64_t mLastReadClock = 0;
    uint64_t mFirstReadClock = 0;
    std::optional<uint64_t> mSteadyClocks;  // from the first frame's last read to the second's
};

}  // namespace

double SequencerFrame::PeriodMicroseconds() const {
    return static_cast<double>(periodClocks) * clockPeriodMicroseconds;
}

double SequencerFrame::SerialClockMegahertz() const {
    if (serialClockPeriodClocks == 0) {
        return 0.0;
    }
    return 1.0 / (static_cast<double>(serialClockPeriodClocks) * clockPeriodMicroseconds);
}

double SequencerFrame::ExposureSeconds() const {
    return static_cast<double>(exposureClocks) * clockPeriodMicroseconds / 1e6;
}

uint64_t SequencerFrameReader::RunLimit(int32_t width, int32_t height) {
    const uint64_t pixels =
        static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0));
    return std::min(kRunLimit + SaturatingProduct(pixels, kRunsPerSensorPixel), kWordLimit);
}

std::optional<SequencerFrame> SequencerFrameReader::Read(const SequencerWalk& walk, int32_t width,
                                                         int32_t height, std::stop_token stop) {
    const std::optional<int32_t> top = walk.TopLevel();
    if (!top || width < 1 || height < 1) {
        return std::nullopt;
    }
    FrameFollower follower(walk, width, height, std::move(stop));
    const SequencerWalk::VisitEnd end = walk.Visit(
        *top, 0, [&follower](const SequencerWalk::PatternRun& run) { return follower.Take(run); });
    if (end == SequencerWalk::VisitEnd::offArea ||
        (end == SequencerWalk::VisitEnd::stopped && !follower.Finished())) {
        return std::nullopt;
    }
    return follower.Frame();
}

}  // namespace OrvelSim
