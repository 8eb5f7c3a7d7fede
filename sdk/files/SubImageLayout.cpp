// Sub-image layout per read mode. Bounds are worked out in 64 bits and refused when they leave
// the 32-bit range, so extreme track settings cannot overflow.
#include "files/SubImageLayout.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>

#include "files/StreamNumbers.h"

namespace {

constexpr uint32_t kSubImageRecordTag = 65538;

bool Fits32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// One area in 64-bit bounds, narrowed once every bound is known to fit.
struct WideArea {
    int64_t left, top, right, bottom, verticalBin, horizontalBin;

    std::optional<TSubImageArea> Narrow() const {
        for (const int64_t value : {left, top, right, bottom, verticalBin, horizontalBin}) {
            if (!Fits32(value)) {
                return std::nullopt;
            }
        }
        return TSubImageArea{
            static_cast<int32_t>(left),        static_cast<int32_t>(top),
            static_cast<int32_t>(right),       static_cast<int32_t>(bottom),
            static_cast<int32_t>(verticalBin), static_cast<int32_t>(horizontalBin)};
    }
};

// The columns first..last cut to whole binning blocks: the first column stays, the last is the
// end of the last complete block (first - 1 when not one block fits).
void SetWholeBlockColumns(WideArea& area, int64_t first, int64_t last, int64_t binning) {
    const int64_t width = last - first + 1;
    area.left = first;
    area.right = first + (width / binning) * binning - 1;
    area.horizontalBin = binning;
}

std::vector<TSubImageArea> Narrowed(const std::vector<WideArea>& wide) {
    std::vector<TSubImageArea> areas;
    areas.reserve(wide.size());
    for (const WideArea& area : wide) {
        const std::optional<TSubImageArea> narrow = area.Narrow();
        if (!narrow) {
            return {};
        }
        areas.push_back(*narrow);
    }
    return areas;
}

std::vector<WideArea> FullVerticalBinning(const TImageArea& detector, int64_t horizontalBin) {
    WideArea area{};
    SetWholeBlockColumns(area, detector.left, detector.right, horizontalBin);
    area.bottom = detector.bottom;
    area.top = detector.top;
    area.verticalBin = detector.top;
    return {area};
}

// Tracks spread evenly over the detector rows, half a spacing (and half the leftover rows)
// below the first; with no spacing one area covers them all.
std::vector<WideArea> MultiTrack(const TImageArea& detector, int64_t height, int64_t count,
                                 int64_t offset, int64_t horizontalBin) {
    const int64_t rows = int64_t{detector.top} - detector.bottom + 1;
    if (count > std::max<int64_t>(rows, 1)) {
        return {};  // more tracks than rows cannot be laid out (and would ask for huge tables)
    }
    const int64_t free = rows - height * count;
    const int64_t spacing = free / count;
    const int64_t remainder = free % count;

    WideArea area{};
    SetWholeBlockColumns(area, detector.left, detector.right, horizontalBin);
    area.verticalBin = height;
    if (spacing == 0) {
        area.bottom = detector.bottom + remainder / 2 + offset;
        area.top = area.bottom + height * count - 1;
        return {area};
    }

    std::vector<WideArea> tracks;
    area.bottom = detector.bottom + spacing / 2 + remainder / 2 + offset;
    area.top = area.bottom + height - 1;
    for (int64_t track = 0; track < count; ++track) {
        if (track > 0) {
            area.bottom = area.top + spacing + 1;
            area.top = area.bottom + height - 1;
        }
        if (!Fits32(area.bottom) || !Fits32(area.top)) {
            return {};
        }
        tracks.push_back(area);
    }
    return tracks;
}

std::vector<WideArea> SingleTrack(const TImageArea& detector, int64_t height, int64_t centre,
                                  int64_t horizontalBin) {
    WideArea area{};
    SetWholeBlockColumns(area, detector.left, detector.right, horizontalBin);
    area.bottom = detector.bottom + centre - (height + 1) / 2;
    area.top = area.bottom + height - 1;
    area.verticalBin = height;
    return {area};
}

// The image rectangle (the detector area when it is not a rectangle starting at 1), cut to
// whole binning blocks in both directions.
std::vector<WideArea> Image(const TImageArea& detector, int64_t verticalBin, int64_t horizontalBin,
                            int64_t firstColumn, int64_t lastColumn, int64_t firstRow,
                            int64_t lastRow) {
    if (firstColumn < 1 || lastColumn < firstColumn || firstRow < 1 || lastRow < firstRow) {
        firstColumn = detector.left;
        lastColumn = detector.right;
        firstRow = detector.bottom;
        lastRow = detector.top;
    }
    WideArea area{};
    SetWholeBlockColumns(area, firstColumn, lastColumn, horizontalBin);
    area.bottom = firstRow;
    area.top = firstRow + ((lastRow - firstRow + 1) / verticalBin) * verticalBin - 1;
    area.verticalBin = verticalBin;
    return {area};
}

}  // namespace

std::vector<TSubImageArea> CreateSubImageLayout(int32_t readMode, int32_t heightOrVerticalBin,
                                                int32_t trackCount, int32_t offsetOrCentre,
                                                const TImageArea& detectorArea,
                                                int32_t horizontalBin, int32_t imageFirstColumn,
                                                int32_t imageLastColumn, int32_t imageFirstRow,
                                                int32_t imageLastRow) {
    if (horizontalBin < 1) {
        return {};
    }
    switch (static_cast<TSubImageReadMode>(readMode)) {
        case TSubImageReadMode::FullVerticalBinning:
            return Narrowed(FullVerticalBinning(detectorArea, horizontalBin));
        case TSubImageReadMode::MultiTrack:
            if (trackCount < 1) {
                return {};
            }
            return Narrowed(MultiTrack(detectorArea, heightOrVerticalBin, trackCount,
                                       offsetOrCentre, horizontalBin));
        case TSubImageReadMode::SingleTrack:
            return Narrowed(
                SingleTrack(detectorArea, heightOrVerticalBin, offsetOrCentre, horizontalBin));
        case TSubImageReadMode::Image:
            if (heightOrVerticalBin < 1) {
                return {};
            }
            return Narrowed(Image(detectorArea, heightOrVerticalBin, horizontalBin,
                                  imageFirstColumn, imageLastColumn, imageFirstRow, imageLastRow));
        case TSubImageReadMode::RandomTrack:
            break;
    }
    return {};
}

std::ostream& operator<<(std::ostream& stream, const TSubImageArea& area) {
    using namespace OrvelFiles;
    WriteUnsigned(stream, kSubImageRecordTag);
    for (const int32_t value :
         {area.left, area.top, area.right, area.bottom, area.vertical_bin, area.horizontal_bin}) {
        WriteText(stream, " ");
        WriteInteger(stream, value);
    }
    return stream;
}
