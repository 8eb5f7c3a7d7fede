// Rebuilding a slot's readout region table from its settings.
#include "pattern/ReadoutRegions.h"

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pattern/TrackBuilders.h"
#include "settings/AcqData.h"
#include "util/ResultCodes.h"

namespace {

// Turns a slot's acquisition settings into its table of sensor regions. RebuildReadoutRegions
// empties the table, then takes either the fast-kinetics path or the read-mode switch. The mode
// helpers pick area, binning and bounds and leave the geometry to the track builders, or copy a
// track list that already exists. Their result is an optional, and one without a value means
// invalid settings. The table is filled last and only on success, so a failed rebuild leaves it
// empty with a count of 0.
constexpr uint8_t kFastKinetics = 4;
constexpr uint8_t kFixedMultiTrackArea = 255;

enum TReadMode : uint8_t {
    kFullVerticalBinning = 0,
    kMultiTrack = 1,
    kRandomTracks = 2,
    kSingleTrack = 3,
    kImage = 4,
    kListMode = 5,
    kSpacedTracks = 6,
};

// The regions of one rebuild, or none when the settings describe no valid readout.
using TRegions = std::optional<std::vector<TTrackArea>>;

// The order is left, top, right, bottom with inclusive bounds from 1: 1024 columns by 256 rows
// give {1, 256, 1024, 1}.
TImageArea DetectorArea(const TAcqData& settings) {
    return {1, settings.no_vertical_pixels, settings.no_horizontal_pixels, 1};
}

TImageArea CropArea(const TCropMode& crop) {
    return {crop.GetCropXStart(), crop.GetCropYEnd(), crop.GetCropXEnd(), crop.GetCropYStart()};
}

// A builder that gives nothing where the mode has a region was handed a count or binning
// outside its domain.
TRegions AtLeastOne(std::vector<TTrackArea> regions) {
    if (regions.empty()) {
        return std::nullopt;
    }
    return regions;
}

// The count must lie within the tracks held, or the end iterator would run past the span. A count
// of 0 is valid and gives an empty list, so the rebuild succeeds with no regions, unlike the modes
// that go through AtLeastOne.
TRegions Copied(std::span<const TTrackArea> tracks, int64_t count) {
    if (count < 0 || count > static_cast<int64_t>(tracks.size())) {
        return std::nullopt;
    }
    return std::vector<TTrackArea>(tracks.begin(), tracks.begin() + count);
}

TRegions FastKineticsRegion(const TAcqData& settings) {
    // FKTracks goes in as the series length, which BuildAreaTrack ignores. The offset of 0 starts
    // the window on the bottom row, so 20 rows cover rows 1 to 20.
    const std::optional<TTrackArea> region =
        BuildAreaTrack(settings.FKReadMode, settings.FKRows, settings.FKTracks, 0,
                       DetectorArea(settings), settings.FKHBin, settings.FKVBin);
    if (!region) {
        return std::nullopt;
    }
    return std::vector<TTrackArea>{*region};
}

TRegions FullVerticalBinningRegion(const TAcqData& settings) {
    const bool cropped = settings.crop.IsCropModeEnabled();
    const TImageArea area = cropped ? CropArea(settings.crop) : DetectorArea(settings);
    const int32_t binning = cropped ? settings.crop.GetHorizontalBinning() : settings.mFVBHBin;
    // For this mode BuildTrackList uses only the area and the horizontal binning; the height,
    // count, offset and four bounds have no effect.
    return AtLeastOne(BuildTrackList(kFullVerticalBinning, 0, 1, 0, area, binning, area.left,
                                     area.right, area.bottom, area.top));
}

TRegions MultiTrackRegions(const TAcqData& settings) {
    TImageArea area = DetectorArea(settings);
    area.left = settings.MultiTrackHStart;
    area.right = settings.MultiTrackHEnd;
    // The fixed area replaces the columns set just above as well as the rows, so MultiTrackHStart
    // and MultiTrackHEnd count only in the other multi-track modes.
    if (static_cast<uint8_t>(settings.MultiTrackMode) == kFixedMultiTrackArea) {
        area = TImageArea(1, settings.MeridexHeight, settings.MeridexWidth, 1);
    }
    return AtLeastOne(BuildTrackList(kMultiTrack, settings.track_height, settings.multitrack_tracks,
                                     settings.track_offset, area, settings.MultiTrackHBin, 0, 0, 0,
                                     0));
}

TRegions SingleTrackRegion(const TAcqData& settings) {
    return AtLeastOne(BuildTrackList(kSingleTrack, settings.single_track_width, 1,
                                     settings.center_row, DetectorArea(settings),
                                     settings.SingleTrackHBin, 0, 0, 0, 0));
}

TRegions ImageRegion(const TAcqData& settings) {
    const TCropMode& crop = settings.crop;
    if (crop.IsCropModeEnabled()) {
        const TImageArea area = CropArea(crop);
        // The crop area serves both as the area and as the requested bounds, so the builder's
        // fallback for bad bounds leads to the same rectangle. Without crop mode that fallback is
        // the whole detector.
        return AtLeastOne(BuildTrackList(kImage, crop.GetVerticalBinning(), 1, 0, area,
                                         crop.GetHorizontalBinning(), area.left, area.right,
                                         area.bottom, area.top));
    }
    return AtLeastOne(BuildTrackList(kImage, settings.FullImageVBin, 1, 0, DetectorArea(settings),
                                     settings.FullImageHBin, settings.FullImageHStart,
                                     settings.FullImageHEnd, settings.FullImageVStart,
                                     settings.FullImageVEnd));
}

TRegions SpacedTrackRegions(const TAcqData& settings) {
    const TReadMode6Tracks& tracks = settings.mReadMode6Tracks;
    // BuildSpacedTrackList gives an empty list for negative counts and for 0 alike, so the
    // negative ones are refused here. A count of 0 passes and yields a valid, empty table.
    if (tracks.mTrackCount < 0) {
        return std::nullopt;
    }
    return BuildSpacedTrackList(tracks.mTrackHeight, tracks.mTrackCount, tracks.mVerticalBinning,
                                tracks.mHorizontalBinning, tracks.mGap, tracks.mOffset,
                                tracks.mLeftColumn, tracks.mRightColumn);
}

TRegions ReadModeRegions(const TAcqData& settings, const TListModeTracks& listModeTracks) {
    switch (settings.readout_mode) {
        case kFullVerticalBinning:
            return FullVerticalBinningRegion(settings);
        case kMultiTrack:
            return MultiTrackRegions(settings);
        case kRandomTracks:
            return Copied(settings.RandomTrack.Tracks, settings.RandomTrack.noTracks);
        case kSingleTrack:
            return SingleTrackRegion(settings);
        case kImage:
            return ImageRegion(settings);
        case kListMode:
            return Copied(listModeTracks.mTracks, listModeTracks.mCount);
        case kSpacedTracks:
            return SpacedTrackRegions(settings);
        default:
            return std::nullopt;
    }
}

}  // namespace

uint32_t RebuildReadoutRegions(TAcqData& settings, const TListModeTracks& listModeTracks) {
    settings.sub_images.clear();
    settings.no_subimages = 0;
    TRegions regions = settings.mode == kFastKinetics ? FastKineticsRegion(settings)
                                                      : ReadModeRegions(settings, listModeTracks);
    if (!regions) {
        return kResultParameter1Invalid;
    }
    settings.sub_images = std::move(*regions);
    settings.no_subimages = static_cast<int32_t>(settings.sub_images.size());
    return kResultSuccess;
}
