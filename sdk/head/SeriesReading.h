// How data retrieval reads a series back: the size and count of the images the caller gets and the
// reshaping on the way. The acquisition preparation decides it with the plan, and the head
// controller keeps it with the store made for that plan, so the series reads by its own shape
// whatever the settings say since.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/TrackArea.h"

struct TSeriesReading {
    // Values of one image as the caller gets it (one sub-image in fast kinetics); -1 when the
    // readout regions give no image size.
    int64_t pixels = -1;
    // Images fetched from the store, a leading image that is dropped included.
    int64_t images = 0;
    // Acquisition mode 9 on a head without the Vexa flag: the first image is not the caller's.
    bool dropsLeadingImage = false;
    // An accumulation that filter mode 2 acquired as a series of its frames.
    bool accumulationAsSeries = false;
    // The spike filter treats the images as a series (else as one image).
    bool spikeSeries = false;
    // The readout regions the images were read by, and the read mode, for the spike filter.
    std::vector<TTrackArea> regions;
    int32_t readoutMode = 0;
};
