// Image geometry: offsets and pixel counts from the sub-image table, checked so that no count
// wraps and no later division is by zero.
#include "files/OrvelImage.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "files/SifDataXML.h"

namespace {

// Turns an image area and a table of sub-images into offsets and pixel counts, and reports the
// binned rows. The constructor copies the table into the base class's fields, then adds up the
// sub-images' counts, so that an offset is the sum of the counts before it. Frames are allocated
// last, once the geometry has passed its checks. The limit below keeps a frame's count and its
// offsets within their 32-bit fields.
constexpr uint64_t kMaxPixels = std::numeric_limits<uint32_t>::max();

}  // namespace

uint32_t SubImagePixelCount(const TSubImageArea& area) {
    if (area.vertical_bin < 1 || area.horizontal_bin < 1) {
        throw std::invalid_argument("sub-image binning below 1");
    }
    // Both edges belong to the area, hence the + 1: left 1 and right 512 give 512 columns. An
    // extent of 0 passes the check below and counts no pixels.
    const int64_t width = int64_t{area.right} - area.left + 1;
    const int64_t height = int64_t{area.top} - area.bottom + 1;
    if (width < 0 || height < 0) {
        throw std::invalid_argument("sub-image of negative extent");
    }
    // Two extents near 2^32 have a product that 64 bits cannot hold. The area is divided once: 5
    // by 3 pixels binned 2 by 2 give 15 / 4 = 3, where binning each side first would give 2.
    const unsigned __int128 pixels =
        static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) /
        static_cast<unsigned __int128>(int64_t{area.vertical_bin} * area.horizontal_bin);
    if (pixels > kMaxPixels) {
        throw std::invalid_argument("sub-image of more than 2^32 - 1 pixels");
    }
    return static_cast<uint32_t>(pixels);
}

TOrvelImage::TOrvelImage(TImageArea imageArea, uint32_t subImageCount,
                         const TSubImageArea* subImages, uint32_t frameCount, bool externalData,
                         bool allocate, int32_t pixelType) {
    if (subImages == nullptr && subImageCount > 0) {
        throw std::invalid_argument("no sub-image table for " + std::to_string(subImageCount) +
                                    " sub-images");
    }
    mbExternalData = externalData;
    mbSpooled = false;
    mbFixedHeaderLength = false;
    miHeaderEndPosition = 0;
    mImageArea = imageArea;

    miSubImageCount = subImageCount;
    // A null table gets this far only with a count of 0, which makes an empty range.
    mSubImages.assign(subImages, subImages + subImageCount);
    mSubImageOffsets.assign(subImageCount, 0);

    miFrameCount = frameCount;
    AllocateFrameTimes(frameCount, true);
    AllocateFrameTimeStamps(frameCount, true);

    uint64_t pixelsPerFrame = 0;
    for (uint32_t i = 0; i < subImageCount; ++i) {
        // The sum passed the limit on the turn before, so the cast loses nothing. Counts of 100
        // and 50 give offsets 0 and 100.
        mSubImageOffsets[i] = static_cast<uint32_t>(pixelsPerFrame);
        pixelsPerFrame += SubImagePixelCount(mSubImages[i]);
        if (pixelsPerFrame > kMaxPixels) {
            throw std::invalid_argument("frame of more than 2^32 - 1 pixels");
        }
    }
    miPixelsPerFrame = static_cast<uint32_t>(pixelsPerFrame);
    miTotalPixels = static_cast<uint32_t>(pixelsPerFrame * frameCount);  // modulo 2^32
    mFrameSource = nullptr;

    if (allocate) {
        AllocateFrames(pixelType, externalData ? 1 : frameCount, miPixelsPerFrame, true);
        if (frameCount == 0) {
            FreeFrameTimes();
            FreeFrameTimeStamps();
            mSubImages = {};
            mSubImageOffsets = {};
        }
    }
}

int32_t TOrvelImage::GetNumberOfRows() const {
    const auto rowsOf = [](const TSubImageArea& area) -> int64_t {
        if (area.vertical_bin < 1) {
            return 0;
        }
        return (int64_t{area.top} - area.bottom + 1) / area.vertical_bin;
    };
    // The count can exceed the table, as after an allocation for 0 frames, so the loop is bounded
    // by both.
    const std::size_t held = std::min<std::size_t>(miSubImageCount, mSubImages.size());
    int64_t rows = 0;
    if (miSubImageCount == 1 && held == 1) {
        rows = rowsOf(mSubImages[0]);
    } else {
        for (std::size_t i = 0; i < held; ++i) {
            rows += std::max<int64_t>(rowsOf(mSubImages[i]), 0);
        }
    }
    return static_cast<int32_t>(std::clamp<int64_t>(rows, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool TOrvelImage::WriteXML(TSifDataXML& builder) const {
    builder.OpenElement("TOrvelImage");
    TOrvelImageData::WriteXML(builder);
    builder.CloseElement();
    return true;
}
