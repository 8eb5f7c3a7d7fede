// Running average, frame averaging and count conversion over an image's pixels.
#include "acquisition/ImageFilters.h"

#include <algorithm>

#include "acquisition/PixelRange.h"

// Changes pixels in place in three independent ways. The recursive average stores one value per
// pixel and moves it part of the way towards each new image, the frame average keeps only a count
// of images, and the count conversion has no state beyond the settings passed in. The caller's
// buffer must hold the pixel count each was given.
template <typename T>
TRecursiveAveragingFilter<T>::TRecursiveAveragingFilter(uint32_t pixelCount,
                                                        int32_t averagingFactor)
    : mAverage(pixelCount), miAveragingFactor(std::max(averagingFactor, 1)) {}

template <typename T>
void TRecursiveAveragingFilter<T>::Apply(T* pixels) {
    if (mbFirstImage) {
        std::copy_n(pixels, mAverage.size(), mAverage.begin());
        mbFirstImage = false;
        return;
    }
    for (size_t k = 0; k < mAverage.size(); ++k) {
        const int64_t average = mAverage[k];
        // Signed arithmetic lets the step be negative. The division truncates towards zero: with
        // factor 4, average 100 and pixel 120 the step is 5, while a pixel of 103 leaves the
        // average at 100.
        const int64_t step = (int64_t{pixels[k]} - average) / miAveragingFactor;
        // Between the old average and the pixel, so within the pixel type.
        mAverage[k] = static_cast<T>(average + step);
        pixels[k] = mAverage[k];
    }
}

template <typename T>
void TFrameAveragingFilter<T>::Apply(T* pixels) {
    if (miFrameCount <= 0) {
        return;
    }
    if (++miImagesSeen != miFrameCount) {
        return;
    }
    const auto divisor = static_cast<uint32_t>(miFrameCount);
    for (uint32_t k = 0; k < miPixelCount; ++k) {
        pixels[k] = static_cast<T>(pixels[k] / divisor);
    }
    miImagesSeen = 0;
}

template <typename T>
void TCountConvertFilter<T>::Apply(T* pixels, uint32_t pixelCount, const Settings& settings) {
    if (settings.emGain <= 0) {
        return;
    }
    float divisor = static_cast<float>(settings.emGain);
    if (settings.mode == kPhotons) {
        // The negated comparison also refuses NaN, which a plain <= 0 test would let through.
        if (!(settings.quantumEfficiency > 0.0F)) {
            return;
        }
        divisor *= settings.quantumEfficiency;
    } else if (settings.mode != kElectrons) {
        return;
    }
    // Ten accumulations at a baseline of 100 take 1000 off each pixel. A pixel of 900 then becomes
    // -100, which FlooredPixel turns into 0 when the sensitivity is positive.
    const int64_t offset = int64_t{settings.accumulations} * settings.baseline;
    for (uint32_t k = 0; k < pixelCount; ++k) {
        const auto counts = static_cast<float>(int64_t{pixels[k]} - offset);
        pixels[k] = FlooredPixel<T>(counts * settings.sensitivity / divisor);
    }
}

template class TRecursiveAveragingFilter<uint16_t>;
template class TRecursiveAveragingFilter<uint32_t>;
template class TFrameAveragingFilter<uint16_t>;
template class TFrameAveragingFilter<uint32_t>;
template struct TCountConvertFilter<uint16_t>;
template struct TCountConvertFilter<uint32_t>;
