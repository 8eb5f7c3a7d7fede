// The charge model of the simulated head.
#include "sim/head/SequencerChargeModel.h"

#include <algorithm>

#include "sim/head/SequencerFrameReader.h"
#include "sim/head/SequencerWalk.h"

namespace OrvelSim {

using Signals = SequencerSignals;

PatternEffect PatternEffect::Of(const std::vector<uint64_t>& words) {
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
        effect.serial = effect.serial || step.clock || step.conversion || step.reset || step.dump;
        step.clocks = SequencerWalk::WordClocks(word);
        effect.clocks += step.clocks;
        effect.words.push_back(step);
    }
    effect.exposure = integrates && effect.rowMoves == 0 && !effect.serial;
    return effect;
}

void ChargeModel::MoveRows(uint64_t count) {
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

void ChargeModel::Apply(const WordSignals& step) {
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

void ChargeModel::Run(const PatternEffect& effect, uint64_t times) {
    if (!effect.serial) {
        uint64_t rows = 0;
        MoveRows(__builtin_mul_overflow(effect.rowMoves, times, &rows) ? UINT64_MAX : rows);
        return;
    }
    for (uint64_t time = 0; time < times; ++time) {
        for (const WordSignals& step : effect.words) {
            Apply(step);
        }
    }
}

std::optional<FrameGeometry> ChargeModel::Area() const {
    const std::vector<FrameGeometry> regions = Regions();
    if (regions.size() != 1) {
        return std::nullopt;
    }
    return regions.front();
}

std::vector<FrameGeometry> ChargeModel::Regions() const {
    std::vector<FrameGeometry> regions;
    if (!mRegular) {
        return regions;
    }
    for (const BinRow& row : mBinRows) {
        const int64_t right = row.left + row.binWidth * row.bins - 1;
        if (right > mWidth || row.rows.last > mHeight) {
            return {};
        }
        FrameGeometry* const last = regions.empty() ? nullptr : &regions.back();
        const bool continues = last != nullptr && row.rows.first == last->top + 1 &&
                               row.rows.Size() == last->verticalBin && row.left == last->left &&
                               row.binWidth == last->horizontalBin && right == last->right;
        if (continues) {
            last->top = static_cast<int32_t>(row.rows.last);
            continue;
        }
        regions.push_back(FrameGeometry{
            static_cast<int32_t>(row.left), static_cast<int32_t>(right),
            static_cast<int32_t>(row.rows.first), static_cast<int32_t>(row.rows.last),
            static_cast<int32_t>(row.binWidth), static_cast<int32_t>(row.rows.Size())});
    }
    return regions;
}

// The whole image moved at once and then rows move or the register is dumped before a
// serial clock: that was the frame transfer into the sensor's store, which the rows now
// leave, first row first.
void ChargeModel::LeaveStore() {
    if (mRegister && mClocked == 0 && !mNode && mRegister->first == 1 &&
        mRegister->last >= mHeight) {
        mRegister.reset();
        mNextRow = 1;
    }
}

// The element next to the node moves in. Only image columns of the rows in the register
// carry charge; an element that is no image column (the settle element, or one past the last
// column) makes the node's charge no pixel of the area, unless a reset drains it.
void ChargeModel::ClockSerial() {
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
void ChargeModel::Convert() {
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

}  // namespace OrvelSim
