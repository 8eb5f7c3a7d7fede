// The row-by-row readout description of an acquisition's readout regions: which rows to dump,
// which output rows to read and, per output row, which pixels to skip, read and bin. The timing
// calculator walks it; the head controller sends it to the head.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "settings/TrackArea.h"

// Room every caller keeps for one description.
inline constexpr uint32_t kRegionReadoutBufferWords = 16384;

// Flags in bits 15 and 14 of a description word; the count lies below them.
inline constexpr uint32_t kRegionReadoutEndOfRow = 0x8000;   // last word of an output row
inline constexpr uint32_t kRegionReadoutEndOfList = 0xC000;  // last word of the description
inline constexpr uint32_t kRegionReadoutMaxCount = 0x7FFF;

// Sensor geometry the description is built for. Each value must lie in 0..65535.
struct TRegionReadoutGeometry {
    int32_t columns = 0;          // sensor columns (no_horizontal_pixels)
    int32_t rows = 0;             // sensor rows (no_vertical_pixels)
    int32_t topDummyRows = 0;     // above the last sensor row
    int32_t bottomDummyRows = 0;  // below the first sensor row, shifted out first
    int32_t leadingPixels = 0;    // clocked out before the first sensor column of every row
    int32_t trailingPixels = 0;   // clocked out after the last sensor column of every row
};

// Writes the readout description of `regions` (ascending by bottom row; regions sharing a row
// must not overlap in columns) into `output` and returns the number of words written.
// Read mode 0 (full vertical binning) gives the eight-word form, except in the frame-transfer
// acquisition modes 6 and 7, which always get the row-by-row form.
// Returns 0 without writing when there are no regions. Returns 0 as well, refusing, when the
// description would not fit into `output`, when a count would reach into the flag bits (below 0
// or above 0x7FFF), when a geometry value lies outside 0..65535, or when a region that is read
// has a binning below 1 or its right column left of its left one. A refused description leaves
// a lone end-of-list word at the start of `output` (when it has room), so a reader that walks
// the buffer regardless stops at once.
uint32_t BuildRegionReadoutSequence(const TRegionReadoutGeometry& geometry,
                                    std::span<const TTrackArea> regions, int32_t readMode,
                                    std::span<uint32_t> output, int32_t acquisitionMode);

// The description BuildRegionReadoutSequence writes into a buffer of kRegionReadoutBufferWords,
// as many words as it has; empty when there are no regions or it is refused.
std::vector<uint32_t> RegionReadoutSequence(const TRegionReadoutGeometry& geometry,
                                            std::span<const TTrackArea> regions, int32_t readMode,
                                            int32_t acquisitionMode);
