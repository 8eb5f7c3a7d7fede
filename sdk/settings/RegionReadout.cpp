// Builds the row-by-row readout description of the readout regions. Every word goes through one
// bounded writer, so a description that would overrun the caller's buffer or put a count into
// the flag bits is refused as a whole instead of being cut or corrupted.
#include "settings/RegionReadout.h"

#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kMaxGeometryValue = 0xFFFF;

// Appends description words to the caller's buffer. The first word that does not fit, or whose
// count lies outside 0..0x7FFF, makes the writer refuse: it writes nothing more after that.
class TReadoutWordWriter {
public:
    explicit TReadoutWordWriter(std::span<uint32_t> output) : mOutput(output) {}

    // Appends count | flags and returns the word's position.
    size_t Append(int64_t count, uint32_t flags = 0) {
        const size_t position = mWritten;
        if (mRefused) {
            return position;
        }
        if (!IsCount(count) || mWritten >= mOutput.size()) {
            Refuse();
            return position;
        }
        mOutput[mWritten++] = static_cast<uint32_t>(count) | flags;
        return position;
    }

    // Adds to the count of a word written earlier that carries no flags yet.
    void AddToCount(size_t position, int64_t amount) {
        if (mRefused) {
            return;
        }
        const int64_t count = static_cast<int64_t>(mOutput[position]) + amount;
        if (!IsCount(count)) {
            Refuse();
            return;
        }
        mOutput[position] = static_cast<uint32_t>(count);
    }

    void AddFlags(size_t position, uint32_t flags) {
        if (!mRefused) {
            mOutput[position] |= flags;
        }
    }

    void Refuse() { mRefused = true; }
    bool IsRefused() const { return mRefused; }

    // The number of words written, or 0 after a refusal (with a lone end-of-list word left at
    // the start of the buffer).
    uint32_t Finish() {
        if (!mRefused) {
            return static_cast<uint32_t>(mWritten);
        }
        if (!mOutput.empty()) {
            mOutput[0] = kRegionReadoutEndOfList;
        }
        return 0;
    }

private:
    static bool IsCount(int64_t count) { return count >= 0 && count <= kRegionReadoutMaxCount; }

    std::span<uint32_t> mOutput;
    size_t mWritten = 0;
    bool mRefused = false;
};

bool IsGeometryValue(int32_t value) {
    return value >= 0 && value <= kMaxGeometryValue;
}

bool IsGeometryValid(const TRegionReadoutGeometry& geometry) {
    return IsGeometryValue(geometry.columns) && IsGeometryValue(geometry.rows) &&
           IsGeometryValue(geometry.topDummyRows) && IsGeometryValue(geometry.bottomDummyRows) &&
           IsGeometryValue(geometry.leadingPixels) && IsGeometryValue(geometry.trailingPixels);
}

bool IsFullVerticalBinning(int32_t readMode, int32_t acquisitionMode) {
    return readMode == 0 && acquisitionMode != 6 && acquisitionMode != 7;
}

int64_t PixelsPerRow(const TRegionReadoutGeometry& geometry) {
    return int64_t{geometry.columns} + geometry.leadingPixels + geometry.trailingPixels;
}

// All rows, dummy rows included, binned into one output row.
void WriteFullVerticalBinning(TReadoutWordWriter& writer, const TRegionReadoutGeometry& geometry,
                              const TTrackArea& region) {
    if (region.horizontal_bin < 1) {
        writer.Refuse();
        return;
    }
    writer.Append(0);
    writer.Append(1);
    writer.Append(int64_t{geometry.bottomDummyRows} + geometry.topDummyRows + geometry.rows);
    writer.Append(geometry.leadingPixels);
    writer.Append(geometry.columns / region.horizontal_bin);
    writer.Append(region.horizontal_bin);
    writer.Append(geometry.trailingPixels, kRegionReadoutEndOfRow);
    writer.Append(0, kRegionReadoutEndOfList);
}

// Positions in the region array of the regions one sensor row crosses.
using TRowRegions = std::vector<size_t>;

// Scans in array order and stops at the first region that starts above the row, so regions must
// come in ascending order of their bottom row.
void CollectRowRegions(std::span<const TTrackArea> regions, int64_t row, TRowRegions& rowRegions) {
    rowRegions.clear();
    for (size_t index = 0; index < regions.size(); ++index) {
        if (regions[index].bottom > row) {
            break;
        }
        if (regions[index].top >= row) {
            rowRegions.push_back(index);
        }
    }
}

void OrderLeftToRight(std::span<const TTrackArea> regions, TRowRegions& rowRegions) {
    for (size_t i = 0; i < rowRegions.size(); ++i) {
        for (size_t j = i + 1; j < rowRegions.size(); ++j) {
            if (regions[rowRegions[i]].left > regions[rowRegions[j]].right) {
                std::swap(rowRegions[i], rowRegions[j]);
            }
        }
    }
}

// Rows per output row, one segment per region and the end-of-row word.
void WriteOutputRow(TReadoutWordWriter& writer, const TRegionReadoutGeometry& geometry,
                    std::span<const TTrackArea> regions, const TRowRegions& rowRegions) {
    writer.Append(regions[rowRegions.front()].vertical_bin);
    int64_t clockedPixels = 0;
    int64_t previousRight = 0;
    bool first = true;
    for (const size_t index : rowRegions) {
        const TTrackArea& region = regions[index];
        if (region.horizontal_bin < 1 || region.right < region.left) {
            writer.Refuse();
            return;
        }
        const int64_t skipped = first ? int64_t{geometry.leadingPixels} + region.left - 1
                                      : int64_t{region.left} - previousRight - 1;
        const int64_t width = int64_t{region.right} - region.left + 1;
        writer.Append(skipped);
        writer.Append(width / region.horizontal_bin);
        writer.Append(region.horizontal_bin);
        clockedPixels += skipped + width;
        previousRight = region.right;
        first = false;
    }
    writer.Append(PixelsPerRow(geometry) - clockedPixels, kRegionReadoutEndOfRow);
}

void WriteRowByRow(TReadoutWordWriter& writer, const TRegionReadoutGeometry& geometry,
                   std::span<const TTrackArea> regions) {
    TRowRegions rowRegions;
    TRowRegions previousRowRegions;
    rowRegions.reserve(regions.size() + 1);
    previousRowRegions.reserve(regions.size() + 1);

    // Either the repeat word of the current block or the current skip word.
    size_t countingWord = writer.Append(geometry.bottomDummyRows);
    bool previousRowHadRegions = false;
    for (int64_t row = 1; row <= geometry.rows && !writer.IsRefused();) {
        CollectRowRegions(regions, row, rowRegions);
        OrderLeftToRight(regions, rowRegions);
        if (rowRegions == previousRowRegions) {
            writer.AddToCount(countingWord, 1);
        } else {
            const bool hasRegions = !rowRegions.empty();
            if (hasRegions && previousRowHadRegions) {
                writer.Append(0);
            }
            countingWord = writer.Append(1);
            if (hasRegions) {
                WriteOutputRow(writer, geometry, regions, rowRegions);
            }
            previousRowRegions = rowRegions;
            previousRowHadRegions = hasRegions;
        }
        const int64_t rowStep = rowRegions.empty() ? 1 : regions[rowRegions.front()].vertical_bin;
        if (rowStep < 1) {
            writer.Refuse();
            break;
        }
        row += rowStep;
    }

    if (previousRowHadRegions) {
        writer.Append(geometry.topDummyRows, kRegionReadoutEndOfList);
        return;
    }
    writer.AddToCount(countingWord, geometry.topDummyRows);
    writer.AddFlags(countingWord, kRegionReadoutEndOfList);
}

}  // namespace

uint32_t BuildRegionReadoutSequence(const TRegionReadoutGeometry& geometry,
                                    std::span<const TTrackArea> regions, int32_t readMode,
                                    std::span<uint32_t> output, int32_t acquisitionMode) {
    if (regions.empty()) {
        return 0;
    }
    TReadoutWordWriter writer(output);
    if (!IsGeometryValid(geometry)) {
        writer.Refuse();
        return writer.Finish();
    }
    if (IsFullVerticalBinning(readMode, acquisitionMode)) {
        WriteFullVerticalBinning(writer, geometry, regions.front());
    } else {
        WriteRowByRow(writer, geometry, regions);
    }
    return writer.Finish();
}

// Most descriptions are a few dozen words: they are built on the stack, and only one that does
// not fit there (or is refused) is built again in a buffer of the full size. Each acquisition's
// preparation and timing ask for several descriptions, and a full buffer each time would be
// memory taken, cleared and given back for nothing.
std::vector<uint32_t> RegionReadoutSequence(const TRegionReadoutGeometry& geometry,
                                            std::span<const TTrackArea> regions, int32_t readMode,
                                            int32_t acquisitionMode) {
    constexpr size_t kShortDescriptionWords = 256;
    std::array<uint32_t, kShortDescriptionWords> shortBuffer;
    uint32_t words =
        BuildRegionReadoutSequence(geometry, regions, readMode, shortBuffer, acquisitionMode);
    if (words != 0 || regions.empty()) {
        return {shortBuffer.begin(), shortBuffer.begin() + words};
    }
    const auto fullBuffer = std::make_unique_for_overwrite<uint32_t[]>(kRegionReadoutBufferWords);
    const std::span<uint32_t> full(fullBuffer.get(), kRegionReadoutBufferWords);
    words = BuildRegionReadoutSequence(geometry, regions, readMode, full, acquisitionMode);
    return {full.begin(), full.begin() + words};
}
