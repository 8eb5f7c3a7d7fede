// One readout region (track) of the sensor: 1-based inclusive columns and rows (rows count up
// from the bottom, so top is not below bottom) with its binning.
#pragma once

#include <cstdint>

struct TTrackArea {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t vertical_bin = 0;  // full vertical binning stores the area's top row here
    int32_t horizontal_bin = 0;
};

// The port converters know the same record by this name.
using TSubImageArea = TTrackArea;
