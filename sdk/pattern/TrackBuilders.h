// The readout track builders: pure functions that turn the parameters of a read mode into the
// sensor rectangles (with their binning) one image is read from. Inclusive 1-based bounds; rows
// count upwards, so a track's top is its larger row number. Counts and binnings below 1 lie
// outside the builders' domain and give no track; sizes are worked out in 64 bits and results
// saturate at the int range.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "files/ImageArea.h"
#include "settings/TrackArea.h"

// The number of tracks BuildTrackList makes for multi-track readout: `count`, or 1 when the
// tracks fill the area's rows without a gap. 0 for a count below 1.
int32_t GetFittingTrackCount(int32_t height, int32_t count, const TImageArea& area);

// The fast-kinetics window: `height` rows from `offset` rows above the area's bottom, across the
// area, binned `height` rows high (read mode 0) or `verticalBinning` rows (read mode 4). None for
// any other read mode. `seriesLength` is not used.
std::optional<TTrackArea> BuildAreaTrack(int32_t readMode, int32_t height, int32_t seriesLength,
                                         int32_t offset, const TImageArea& area,
                                         int32_t horizontalBinning, int32_t verticalBinning);

// The tracks of read mode 0 (full vertical binning: one track of the whole area), 1 (`count`
// tracks `heightOrBinning` rows high spaced evenly over the area and moved up by `rowOrOffset`;
// one track when they leave no gap), 3 (one track `heightOrBinning` rows high about centre row
// `rowOrOffset`) and 4 (the image within the given bounds, or the whole area when the bounds are
// not a rectangle, in whole bins of `heightOrBinning` rows). Empty for any other read mode.
std::vector<TTrackArea> BuildTrackList(int32_t readMode, int32_t heightOrBinning, int32_t count,
                                       int32_t rowOrOffset, const TImageArea& area,
                                       int32_t horizontalBinning, int32_t left, int32_t right,
                                       int32_t bottom, int32_t top);

// `count` tracks `height` rows high, the first starting at row `offset` + 1, each separated from
// the next by `gap` rows, all over columns `left` to `right`. Empty for a count below 1.
std::vector<TTrackArea> BuildSpacedTrackList(int32_t height, int32_t count, int32_t verticalBinning,
                                             int32_t horizontalBinning, int32_t gap, int32_t offset,
                                             int32_t left, int32_t right);
