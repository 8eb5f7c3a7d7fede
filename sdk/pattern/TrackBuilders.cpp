// The readout track builders of the read modes.
#include "pattern/TrackBuilders.h"

#include <algorithm>
#include <limits>

namespace {

// Computes the rectangles and binnings that each read mode reads. BuildTrackList rejects counts
// and binnings that a mode would divide by, then hands over to one helper per mode, which
// therefore divides without checks of its own. The helpers calculate in 64 bits and pass their
// edges through Track, the one place where values return to 32 bits. BuildAreaTrack and
// BuildSpacedTrackList divide by nothing and call Track directly.
constexpr int32_t kFullVerticalBinning = 0;
constexpr int32_t kMultiTrack = 1;
constexpr int32_t kSingleTrack = 3;
constexpr int32_t kImage = 4;

// Clamping comes before the cast, so 3000000000 becomes 2147483647 instead of wrapping to a
// negative number.
int32_t Narrow(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

TTrackArea Track(int64_t left, int64_t top, int64_t right, int64_t bottom, int64_t verticalBin,
                 int64_t horizontalBin) {
    return {Narrow(left),   Narrow(top),         Narrow(right),
            Narrow(bottom), Narrow(verticalBin), Narrow(horizontalBin)};
}

int64_t Rows(const TImageArea& area) {
    return static_cast<int64_t>(area.top) - area.bottom + 1;
}

// The last column of whole bins counted from `left` (modes 1 and 4).
int64_t WholeBinsFrom(int64_t left, int64_t right, int64_t binning) {
    // Integer division drops the incomplete last bin. From 11 to 100 with bins of 4 there are 90
    // columns, 22 whole bins, and the last column is 11 + 88 - 1 = 98. ImageTrack uses the same
    // sum for rows.
    return left + (right - left + 1) / binning * binning - 1;
}

std::vector<TTrackArea> FullVerticalBinningTrack(const TImageArea& area, int64_t binning) {
    // The right edge is cut to a multiple of the binning: 1024 with bins of 3 gives 1023.
    return {
        Track(area.left, area.top, area.right / binning * binning, area.bottom, area.top, binning)};
}

std::vector<TTrackArea> MultiTracks(int64_t height, int64_t count, int64_t offset,
                                    const TImageArea& area, int64_t binning) {
    // The spare rows are shared out as one gap per track, half of it below the first. With 256
    // rows and 5 tracks of 20, spare is 156, gap 31 and rest 1, so the first track covers rows 16
    // to 35 and the second 67 to 86.
    const int64_t spare = Rows(area) - height * count;
    const int64_t gap = spare / count;
    const int64_t rest = spare % count;
    const int64_t right = WholeBinsFrom(area.left, area.right, binning);
    if (gap == 0) {
        // Without a gap the tracks merge into one block that is still binned by the single track
        // height. With 256 rows and 6 tracks of 42, rest is 4 and the block covers rows 3 to 254.
        const int64_t bottom = area.bottom + rest / 2 + offset;
        return {Track(area.left, bottom + height * count - 1, right, bottom, height, binning)};
    }
    std::vector<TTrackArea> tracks;
    tracks.reserve(static_cast<std::size_t>(count));
    int64_t bottom = area.bottom + gap / 2 + rest / 2 + offset;
    for (int64_t track = 0; track < count; ++track) {
        const int64_t top = bottom + height - 1;
        tracks.push_back(Track(area.left, top, right, bottom, height, binning));
        bottom = top + gap + 1;
    }
    return tracks;
}

std::vector<TTrackArea> SingleTrack(int64_t height, int64_t centre, const TImageArea& area,
                                    int64_t binning) {
    // Height 5 about row 100 in an area starting at 1 gives rows 98 to 102. An even height puts
    // the extra row above the centre: 20 about 128 gives 119 to 138.
    const int64_t bottom = centre - (height + 1) / 2 + area.bottom;
    return {Track(area.left, bottom + height - 1, area.right / binning * binning, bottom, height,
                  binning)};
}

std::vector<TTrackArea> ImageTrack(int64_t verticalBinning, const TImageArea& area,
                                   int64_t horizontalBinning, int64_t left, int64_t right,
                                   int64_t bottom, int64_t top) {
    // One bad bound replaces all four, so bounds of 0, 0, 0, 0 select the whole area.
    if (left < 1 || right < left || bottom < 1 || top < bottom) {
        left = area.left;
        right = area.right;
        bottom = area.bottom;
        top = area.top;
    }
    return {Track(left, WholeBinsFrom(bottom, top, verticalBinning),
                  WholeBinsFrom(left, right, horizontalBinning), bottom, verticalBinning,
                  horizontalBinning)};
}

}  // namespace

int32_t GetFittingTrackCount(int32_t height, int32_t count, const TImageArea& area) {
    if (count < 1) {
        return 0;
    }
    // This is the gap formula of MultiTracks and must change together with it, or the count would
    // no longer match the list built.
    const int64_t gap = (Rows(area) - static_cast<int64_t>(height) * count) / count;
    return gap != 0 ? count : 1;
}

std::optional<TTrackArea> BuildAreaTrack(int32_t readMode, int32_t height, int32_t /*seriesLength*/,
                                         int32_t offset, const TImageArea& area,
                                         int32_t horizontalBinning, int32_t verticalBinning) {
    if (readMode != kFullVerticalBinning && readMode != kImage) {
        return std::nullopt;
    }
    const int64_t bottom = static_cast<int64_t>(area.bottom) + offset;
    return Track(area.left, bottom + height - 1, area.right, bottom,
                 readMode == kFullVerticalBinning ? height : verticalBinning, horizontalBinning);
}

std::vector<TTrackArea> BuildTrackList(int32_t readMode, int32_t heightOrBinning, int32_t count,
                                       int32_t rowOrOffset, const TImageArea& area,
                                       int32_t horizontalBinning, int32_t left, int32_t right,
                                       int32_t bottom, int32_t top) {
    // Checked before the switch because each mode below divides by it. The count matters to
    // multi-track only, and a row binning is a divisor only in image mode, so those checks sit in
    // their cases.
    if (horizontalBinning < 1) {
        return {};
    }
    switch (readMode) {
        case kFullVerticalBinning:
            return FullVerticalBinningTrack(area, horizontalBinning);
        case kMultiTrack:
            if (count < 1) {
                return {};
            }
            return MultiTracks(heightOrBinning, count, rowOrOffset, area, horizontalBinning);
        case kSingleTrack:
            return SingleTrack(heightOrBinning, rowOrOffset, area, horizontalBinning);
        case kImage:
            if (heightOrBinning < 1) {
                return {};
            }
            return ImageTrack(heightOrBinning, area, horizontalBinning, left, right, bottom, top);
        default:
            return {};
    }
}

std::vector<TTrackArea> BuildSpacedTrackList(int32_t height, int32_t count, int32_t verticalBinning,
                                             int32_t horizontalBinning, int32_t gap, int32_t offset,
                                             int32_t left, int32_t right) {
    std::vector<TTrackArea> tracks;
    // This also keeps a negative count from turning into a huge size in reserve.
    if (count < 1) {
        return tracks;
    }
    tracks.reserve(static_cast<std::size_t>(count));
    const int64_t step = static_cast<int64_t>(height) + gap;
    for (int64_t track = 0; track < count; ++track) {
        // Height 10, gap 5 and offset 0 give rows 1 to 10, 16 to 25 and 31 to 40.
        const int64_t bottom = offset + 1 + track * step;
        tracks.push_back(
            Track(left, bottom + height - 1, right, bottom, verticalBinning, horizontalBinning));
    }
    return tracks;
}
