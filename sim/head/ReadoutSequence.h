// What the head reads from the row-by-row readout sequence of command 9, placed on the sensor by
// the geometry of command 19: the area and binning of the frame, and how long its readout takes
// with the shift times of command 7. Word grammar: a skip word (rows dumped), then per block a
// repeat word, the rows per output row, and per segment the pixels skipped, the binned pixels
// and the pixels per binned pixel, closed by the trailing pixels (end-of-row flag); the skip
// word that carries the end-of-list flag closes the sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/head/HeadRecords.h"
#include "sim/sensor/FrameGeometry.h"

namespace OrvelSim {

struct ReadoutSequenceSummary {
    // The first segment's columns and binning, rows from the first row read to the last, and the
    // first block's rows per output row; sensor coordinates, 1-based.
    FrameGeometry area;
    uint64_t pixels = 0;  // binned pixels the sequence reads
    double readoutMicroseconds = 0.0;
    double clearMicroseconds = 0.0;      // dumping every row once
    double keepCleanMicroseconds = 0.0;  // one keep-clean cycle: every row and one row's pixels
};

// Empty when the sequence reads nothing, runs off its words without an end-of-list word, or
// reads outside the geometry. Times are 0 without `times`.
std::optional<ReadoutSequenceSummary> SummariseReadoutSequence(std::span<const uint32_t> words,
                                                               const ImageGeometryBlock& geometry,
                                                               const AcquisitionParameters* times);

}  // namespace OrvelSim
