// The repair of dud sensor columns in a stored image: each listed column inside the image's area
// takes the mean of the nearest good binned columns on either side (or the one side there is),
// or shows a test ramp. Works in place on rows of the area's binned width.
#pragma once

#include <cstdint>
#include <span>

#include "settings/TrackArea.h"

class TDudColumnState;

// Repairs `pixels` (rows of the binned width of `area`) for the first `count` entries of
// `columns` (1-based sensor columns; mirrored over `detectorWidth` when the state says so). A
// binning or binned width below 1 repairs nothing; every read and write stays in its row and in
// `pixels`. 0.
template <typename T>
int32_t CorrectDudColumns(const TDudColumnState& state, std::span<T> pixels,
                          std::span<const int32_t> columns, const TTrackArea& area,
                          int32_t detectorWidth);
