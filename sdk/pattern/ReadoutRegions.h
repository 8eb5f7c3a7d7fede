// The readout region table of a settings record: the sensor rectangles, each with its binning,
// that the current read mode (or fast kinetics) reads. Rebuilt from the settings record alone
// before the acquisition calls use it; no hardware is touched.
#pragma once

#include <array>
#include <cstdint>

#include "settings/TrackArea.h"

class TAcqData;

// The track list of the second list read mode (5) of one slot. Nothing sets it yet; it keeps
// room for 30 tracks.
struct TListModeTracks {
    static constexpr int32_t kCapacity = 30;
    std::array<TTrackArea, kCapacity> mTracks{};
    int32_t mCount = 0;
};

// Replaces the region table of `settings` (sub_images, with no_subimages always its length) by
// the regions of its acquisition mode, read mode and their settings. 20002; 20066 with an empty
// table for a read mode outside 0 to 6, a fast-kinetics read mode other than 0 and 4, a track
// count outside the tracks held (random tracks, the list mode's 0 to 30), a negative read-mode-6
// track count, or a count or binning below 1 where the regions divide by it.
uint32_t RebuildReadoutRegions(TAcqData& settings, const TListModeTracks& listModeTracks);
