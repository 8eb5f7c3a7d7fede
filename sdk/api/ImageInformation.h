// The image information of the current camera's last acquisition, as an image record of the file
// model: geometry, track layout and image count from the current settings, and the header values
// that say how the images were taken.
#pragma once

#include <cstdint>
#include <memory>

#include "files/InstaImage.h"
#include "settings/TrackArea.h"

class TAcqData;

// `track` as the delivered image shows it: flipped, then (from the track as given) turned by the
// settings' orientation flags (bit 0 of each) on the settings' sensor; the binning is unchanged.
// A rotation discards the flips; with both rotations the anticlockwise one wins.
TTrackArea OrientTrack(const TTrackArea& track, const TAcqData& settings);

// A new record of the images the current settings give: one track for fast kinetics and read
// modes 0, 3 and 4 (the first region, oriented, in read mode 4), else every region; the series
// length for kinetic series (and acquisition mode 6 standing for one) when `storeType` is 0, the
// fast-kinetics sub-image count when their modes store them apart, else one image. Stores the low
// byte of `storeType` in the settings' `store_type`. With `allocateFrames` the record holds a
// float frame per image. Throws std::invalid_argument when the current slot has no settings
// record or fewer regions than tracks (or a region the record refuses), std::bad_alloc when
// memory is short.
std::unique_ptr<TInstaImage> CreateImageInformation(uint16_t storeType, bool allocateFrames);

// Fills the header of `image` from the current slot's settings, head controller, capability
// record and the API's temperature, gain and sensitivity queries. Changes no setting. Throws
// std::invalid_argument when the slot has no settings record or head controller.
void FillImageInformation(TInstaImage& image);

// Values of one image of `image` (summed over its tracks) and of the whole series.
uint64_t ValuesPerImage(const TInstaImage& image);
uint64_t ValuesPerSeries(const TInstaImage& image);
