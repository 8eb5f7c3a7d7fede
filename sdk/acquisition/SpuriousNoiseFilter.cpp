// Window medians, thresholds and the centre estimate of the spatial noise filter.
#include "acquisition/SpuriousNoiseFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "acquisition/PixelRange.h"

namespace {

// Side of the estimate region for an image of this size.
int32_t EstimateSide(int32_t width, int32_t height) {
    // Both dimensions must reach a step: 2048 x 800 gives 300, not 600. Divided into blocks of 10
    // x 10, the sides give 3600, 900 or 25 blocks.
    if (width >= 901 && height >= 901) {
        return 600;
    }
    if (width >= 501 && height >= 501) {
        return 300;
    }
    return 50;
}

// Values of a window of `count` (4, 6 or 9) strictly below the threshold that make it a spike.
int32_t SpikeCount(int32_t count) {
    // Windows hold 4 values in a corner, 6 on an edge and 9 inside. The tested pixel is above the
    // threshold and never counts itself, so a corner needs 2 of its 3 neighbours and an inner
    // pixel 6 of 8.
    switch (count) {
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 6;
    }
}

}  // namespace

// Filters in place, row by row: each pixel's window gives a median, the median a threshold, and a
// pixel above it may be replaced by the median. Windows further on therefore contain values
// already replaced. The helpers take mode, size and threshold from members set here, so one object
// can serve only one Apply at a time.
template <typename T>
void TSpuriousNoiseFilter<T>::Apply(T* pixels, int32_t width, int32_t height, float thresholdFactor,
                                    int32_t baseline, int32_t mode) {
    // At least two rows and columns are needed for the smallest window of 4 values; SpikeCount and
    // Measure know no smaller one.
    if (pixels == nullptr || width < 2 || height < 2 || mode < kMedian || mode > kNoiseThreshold) {
        return;
    }
    miMode = mode;
    miWidth = width;
    miHeight = height;
    miLastRow = height - 1;
    miLastColumn = width - 1;
    miBaseline = baseline;
    mThresholdFactor = thresholdFactor;
    mEstimate = 0.0F;
    // The estimate is made before the loop, from pixels not yet changed. It is skipped where
    // Threshold does not use it: in the range mode, and in the first two modes when a baseline is
    // given.
    if (mode == kNoiseThreshold || ((mode == kMedian || mode == kLevelAbove) && baseline == 0)) {
        EstimateImage(pixels);
    }
    for (int32_t row = 0; row <= miLastRow; ++row) {
        T* const line = pixels + int64_t{row} * width;
        for (int32_t column = 0; column <= miLastColumn; ++column) {
            Window window = WindowAt(pixels, row, column);
            Measure(window);
            // Must follow Measure, which sets the median and range it uses, and precede IsSpike,
            // which compares against the stored value.
            mThreshold = Threshold();
            const bool above = line[column] > mThreshold;
            if (above && (mode == kMedian || IsSpike(window))) {
                line[column] = mMedian;
            }
        }
    }
}

// The pixel's row with the next (the previous on the last row), or the rows on both sides; the
// same for the columns.
template <typename T>
typename TSpuriousNoiseFilter<T>::Window TSpuriousNoiseFilter<T>::WindowAt(const T* pixels,
                                                                           int32_t row,
                                                                           int32_t column) const {
    // At row 0, column 0 this gives rows 0 to 1 and columns 0 to 1, so 4 values; in row 0 away
    // from the corners it gives 6.
    const int32_t top = row == 0 ? 0 : row - 1;
    const int32_t bottom = row == miLastRow ? row : row + 1;
    const int32_t left = column == 0 ? 0 : column - 1;
    const int32_t right = column == miLastColumn ? column : column + 1;
    Window window;
    for (int32_t r = top; r <= bottom; ++r) {
        const T* const line = pixels + int64_t{r} * miWidth;
        for (int32_t c = left; c <= right; ++c) {
            window.values[static_cast<size_t>(window.count++)] = line[c];
        }
    }
    return window;
}

// Median: the 2nd of 4, 3rd of 6, 5th of 9. Range: 3rd - 1st of 4, 4th - 1st of 6, 7th - 2nd
// of 9.
template <typename T>
void TSpuriousNoiseFilter<T>::Measure(Window& window) {
    auto* const begin = window.values.data();
    std::sort(begin, begin + window.count);
    // Integer division picks index 1, 2 or 4. With 4 or 6 values this is the lower middle one, not
    // an average, so the replacement is a value that occurs in the window.
    mMedian = begin[(window.count - 1) / 2];
    if (miMode != kInterquartileRange) {
        return;
    }
    switch (window.count) {
        case 4:
            miInterquartileRange = begin[2] - begin[0];
            return;
        case 6:
            miInterquartileRange = begin[3] - begin[0];
            return;
        default:
            miInterquartileRange = begin[6] - begin[1];
            return;
    }
}

template <typename T>
T TSpuriousNoiseFilter<T>::Threshold() const {
    const float factor = mThresholdFactor;
    // Written as a negation so that a NaN factor also ends here. With the median as threshold,
    // kMedian replaces any pixel above it. The other modes change nothing: at most 4 of 9 values
    // lie below the median, and IsSpike wants 6.
    if (!(factor >= 2.0F)) {
        return mMedian;
    }
    const float median = static_cast<float>(mMedian);
    // A baseline of 0 means none was given, and the estimate from the image stands in for it.
    const float base = miBaseline != 0 ? static_cast<float>(miBaseline) : mEstimate;
    float threshold = median;
    switch (miMode) {
        case kMedian:
            // Scales the median's height over the base: base 100, median 110 and factor 3 give
            // 130.
            threshold = base + (median - base) * factor;
            break;
        case kLevelAbove:
            // Here the factor is an absolute number of counts above the base, not a multiplier:
            // base 100 and factor 50 give 150.
            threshold = base + factor;
            break;
        case kInterquartileRange:
            // Half the range serves as the spread: median 110, range 8 and factor 3 give 122.
            threshold = median + static_cast<float>(miInterquartileRange) * 0.5F * factor;
            break;
        default:
            // In the noise mode the estimate is a standard deviation: median 110, estimate 5 and
            // factor 3 give 125.
            threshold = median + mEstimate * factor;
            break;
    }
    return RoundedPixel<T>(threshold);
}

template <typename T>
bool TSpuriousNoiseFilter<T>::IsSpike(const Window& window) const {
    const auto below = std::count_if(window.values.begin(), window.values.begin() + window.count,
                                     [this](T value) { return value < mThreshold; });
    return below >= SpikeCount(window.count);
}

// Statistics of the 10 x 10 blocks of a square about the centre; blocks that would leave the
// image are skipped. The estimate averages the lowest few.
template <typename T>
void TSpuriousNoiseFilter<T>::EstimateImage(const T* pixels) {
    const int32_t side = EstimateSide(miWidth, miHeight);
    // An odd size moves the centre one further back: width 1000 gives 500, width 1001 gives 499.
    const int32_t centreColumn = miWidth / 2 - miWidth % 2;
    const int32_t centreRow = miHeight / 2 - miHeight % 2;
    const int32_t top = centreRow - side / 2;
    const int32_t left = centreColumn - side / 2;
    mBlockStatistics.clear();
    for (int32_t row = top; row < top + side; row += kBlockSize) {
        for (int32_t column = left; column < left + side; column += kBlockSize) {
            // Small images make the square start outside. For 30 x 30 the side is 50 and the first
            // row -10; the blocks at 0, 10 and 20 fit, which leaves 9 of 25.
            if (row < 0 || column < 0 || row + kBlockSize > miHeight ||
                column + kBlockSize > miWidth) {
                continue;
            }
            mBlockStatistics.push_back(BlockStatistic(pixels, row, column));
        }
    }
    const size_t nominalBlocks = static_cast<size_t>(side / kBlockSize) * (side / kBlockSize);
    // The noise mode averages a tenth of the nominal blocks, so 360, 90 or 2, and the others 5.
    // The next line limits this to the blocks that were found.
    size_t lowest = miMode == kNoiseThreshold ? nominalBlocks / 10 : 5;
    lowest = std::max<size_t>(1, std::min(lowest, mBlockStatistics.size()));
    // An image under 10 pixels in either direction has no block at all, and the estimate stays 0.
    if (mBlockStatistics.empty()) {
        mEstimate = 0.0F;
        return;
    }
    // Only the lowest values need ordering. Using them keeps blocks with bright content out of the
    // estimate.
    std::partial_sort(mBlockStatistics.begin(),
                      mBlockStatistics.begin() + static_cast<std::ptrdiff_t>(lowest),
                      mBlockStatistics.end());
    float sum = 0.0F;
    for (size_t k = 0; k < lowest; ++k) {
        sum += static_cast<float>(mBlockStatistics[k]);
    }
    const float average = sum / static_cast<float>(lowest);
    // Variances are averaged first; the root then brings the result back to pixel units, which
    // Threshold multiplies by the factor.
    mEstimate = miMode == kNoiseThreshold ? std::sqrt(average) : average;
    mBlockStatistics.clear();
    mBlockStatistics.shrink_to_fit();
}

// Modes 1 and 2: the integer block mean; mode 4: the variance of the 100 values about it.
template <typename T>
T TSpuriousNoiseFilter<T>::BlockStatistic(const T* pixels, int32_t top, int32_t left) const {
    constexpr int32_t kBlockPixels = kBlockSize * kBlockSize;
    // 64 bits are needed because a hundred 32-bit pixels can exceed a 32-bit sum.
    uint64_t sum = 0;
    for (int32_t r = top; r < top + kBlockSize; ++r) {
        const T* const line = pixels + int64_t{r} * miWidth + left;
        for (int32_t c = 0; c < kBlockSize; ++c) {
            sum += line[c];
        }
    }
    const uint64_t mean = sum / kBlockPixels;
    if (miMode != kNoiseThreshold) {
        return ClampedPixel<T>(static_cast<int64_t>(mean));
    }
    float squares = 0.0F;
    for (int32_t r = top; r < top + kBlockSize; ++r) {
        const T* const line = pixels + int64_t{r} * miWidth + left;
        for (int32_t c = 0; c < kBlockSize; ++c) {
            const float deviation = static_cast<float>(line[c]) - static_cast<float>(mean);
            squares += deviation * deviation;
        }
    }
    // Limited to the pixel type's largest value before the conversion, so a 16-bit block reports
    // at most 65535. The fraction is then dropped.
    const double variance = std::min<double>(squares / kBlockPixels, std::numeric_limits<T>::max());
    return ClampedPixel<T>(static_cast<int64_t>(variance));
}

template class TSpuriousNoiseFilter<uint16_t>;
template class TSpuriousNoiseFilter<uint32_t>;
