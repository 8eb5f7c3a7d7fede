// Test support for the simulated head's sequencer: a hand-built readout program in the
// sequencer memory's layout, its patterns made of the signals the head acts on, that reads a
// binned area the way the shipped image readouts do.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "head/SequencerMemoryLayout.h"
#include "sim/head/SequencerFrameReader.h"

namespace OrvelTest {

class SequencerProgramImage {
public:
    using Signals = OrvelSim::SequencerSignals;
    static constexpr uint64_t kLastWord = uint64_t{1} << 44;

    // Places a pattern of `words` (bit 44 set on the last) and returns its address.
    int32_t Pattern(std::initializer_list<uint64_t> words) {
        const int32_t address = mNextWord;
        size_t n = 0;
        for (uint64_t word : words) {
            if (++n == words.size()) {
                word |= kLastWord;
            }
            for (int byte = 0; byte < 6; ++byte) {
                mImage[static_cast<size_t>(mNextWord) * 6 + static_cast<size_t>(byte)] =
                    static_cast<uint8_t>(word >> (8 * (5 - byte)));
            }
            ++mNextWord;
        }
        return address;
    }

    // Appends a block to loop level `level`: at level 0 each entry runs a pattern address, above
    // it a block's first line of the level below, `times` times. Returns the block's first line.
    struct Entry {
        int32_t target = 0;
        uint32_t times = 1;
    };
    int32_t Block(int32_t level, std::initializer_list<Entry> entries) {
        int32_t& next = mNextLine[static_cast<size_t>(level)];
        const int32_t first = next;
        size_t n = 0;
        for (const Entry& entry : entries) {
            const bool end = ++n == entries.size();
            uint8_t a = static_cast<uint8_t>(entry.target & 0xFF);
            uint8_t b = 0;
            if (level == 0) {
                b = static_cast<uint8_t>((entry.target >> 8) & 1) | (end ? 0x02 : 0);
            } else {
                a = static_cast<uint8_t>((entry.target & 0x7F) | (end ? 0x80 : 0));
            }
            const uint32_t offset =
                SequencerMemory::AreaOf(level + 1).offset + 4u * static_cast<uint32_t>(next);
            const uint32_t count = entry.times - 1;
            mImage[offset] = a;
            mImage[offset + 1] = b;
            mImage[offset + 2] = static_cast<uint8_t>(count & 0xFF);
            mImage[offset + 3] = static_cast<uint8_t>(count >> 8);
            ++next;
        }
        return first;
    }

    const std::vector<uint8_t>& Bytes() const { return mImage; }

private:
    std::vector<uint8_t> mImage = std::vector<uint8_t>(SequencerMemory::kImageSize, 0);
    int32_t mNextWord = 0;
    std::array<int32_t, 5> mNextLine{};
};

// A frame readout as the shipped image readouts build it: keep-clean of the whole sensor and a
// dump, shutter steps that convert an empty node, the exposure, the rows below the area shifted
// and dumped, then per row of bins the bin's rows, the settle element and the columns left of
// the area drained, each pixel's columns summed and converted, and the rest of the row drained.
struct BinnedReadout {
    uint32_t sensorRows = 8;
    uint32_t skippedRows = 0;
    uint32_t verticalBin = 1;
    uint32_t leftColumn = 1;
    uint32_t horizontalBin = 1;
    uint32_t bins = 4;
    uint32_t rowsOfBins = 2;
    uint32_t drainedAfter = 1;
    uint32_t exposureUnits = 100;
    uint32_t frames = 3;
    bool dumpSkippedRows = true;
};

struct BuiltReadout {
    std::vector<uint8_t> image;
    int32_t frameLevel = 2;
    int32_t frameLine = 0;
};

inline BuiltReadout BuildBinnedReadout(const BinnedReadout& r) {
    using Signals = OrvelSim::SequencerSignals;
    SequencerProgramImage program;
    const uint64_t code1 = uint64_t{1} << 40;  // a word of 2 clock periods
    const int32_t rowShift = program.Pattern({0x3, 0x6, 0xC, 0x9});
    const int32_t dump = program.Pattern({Signals::kDumpGateBit, Signals::kDumpGateBit});
    const int32_t shutter =
        program.Pattern({Signals::kResetBit, Signals::kSerialClockBit | Signals::kConversionBit});
    const int32_t expose = program.Pattern({Signals::kExposureBit | code1});
    const int32_t drain =
        program.Pattern({Signals::kResetBit, Signals::kSerialClockBit | Signals::kResetBit});
    const int32_t sum = program.Pattern({Signals::kSerialClockBit});
    const int32_t convert = program.Pattern({Signals::kConversionBit | Signals::kResetBit});

    const int32_t keepClean = program.Block(0, {{rowShift, r.sensorRows}, {dump, 1}});
    const int32_t shutterSteps = program.Block(0, {{shutter, 4}});
    const int32_t exposure = program.Block(0, {{expose, r.exposureUnits}, {dump, 1}});
    int32_t skip = 0;
    if (r.skippedRows == 0) {
        skip = program.Block(0, {{dump, 1}});
    } else if (r.dumpSkippedRows) {
        skip = program.Block(0, {{dump, 1}, {rowShift, r.skippedRows}, {dump, 1}});
    } else {
        skip = program.Block(0, {{dump, 1}, {rowShift, r.skippedRows}});
    }
    const int32_t rowStart = program.Block(0, {{rowShift, r.verticalBin}, {drain, r.leftColumn}});
    const int32_t pixel = program.Block(0, {{sum, r.horizontalBin}, {convert, 1}});
    const int32_t rowEnd = program.Block(0, {{drain, r.drainedAfter}});

    const int32_t prepare =
        program.Block(1, {{keepClean, 1}, {shutterSteps, 1}, {exposure, 1}, {skip, 1}});
    const int32_t row = program.Block(1, {{rowStart, 1}, {pixel, r.bins}, {rowEnd, 1}});
    const int32_t frame = program.Block(2, {{prepare, 1}, {row, r.rowsOfBins}});
    program.Block(3, {{frame, r.frames}});
    return {program.Bytes(), 2, frame};
}

}  // namespace OrvelTest
