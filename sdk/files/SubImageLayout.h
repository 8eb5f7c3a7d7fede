// The readout areas of an acquisition (sub-images with their binning) for each read mode, and
// the text form of one sub-image in the image-structure record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "files/ImageArea.h"
#include "settings/TrackArea.h"

// Read modes the layout knows.
enum class TSubImageReadMode : int32_t {
    FullVerticalBinning = 0,
    MultiTrack = 1,
    RandomTrack = 2,
    SingleTrack = 3,
    Image = 4,
};

// The sub-images of one frame, in pixel order: one for full vertical binning, single track and
// image; the track count for multi-track, or one area covering all tracks when they leave no
// spacing. Every area is cut to whole horizontal binning blocks. Empty ("none") for random
// track and unknown modes, for a horizontal binning, a multi-track count or an image vertical
// binning below 1, for more tracks than detector rows, and when a bound would leave the 32-bit
// range.
std::vector<TSubImageArea> CreateSubImageLayout(int32_t readMode, int32_t heightOrVerticalBin,
                                                int32_t trackCount, int32_t offsetOrCentre,
                                                const TImageArea& detectorArea,
                                                int32_t horizontalBin, int32_t imageFirstColumn,
                                                int32_t imageLastColumn, int32_t imageFirstRow,
                                                int32_t imageLastRow);

// The sub-image record: the tag 65538, then left, top, right, bottom, vertical_bin and
// horizontal_bin, each after one blank; nothing after the last value.
std::ostream& operator<<(std::ostream& stream, const TSubImageArea& area);
