// The filter decorator's processing order: spatial filter, averaging, count conversion.
#include "acquisition/FilterDecorator.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Filters each image in place once its last frame is in, then passes the announcement on to the
// wrapped store. The constructor fixes the settings and the number of pixels the filters may
// touch, limited to what an image holds. ImageAvailable runs Process before forwarding, so the
// store is told of pixels that are already filtered. Partly accumulated images are forwarded
// unchanged.
uint64_t AreaPixels(const TAcqMemConfig& config) {
    if (config.miImageWidth <= 0 || config.miImageHeight <= 0) {
        return 0;
    }
    // Multiplying in 64 bits keeps large areas exact: 100000 x 50000 is 5000000000, past the
    // 32-bit range.
    return uint64_t{static_cast<uint32_t>(config.miImageWidth)} *
           static_cast<uint32_t>(config.miImageHeight);
}

uint32_t CoveredPixels(const TAcqMemConfig& config, uint32_t imageSize) {
    // The minimum never exceeds imageSize, so the cast loses nothing; an area without a positive
    // width and height gives 0.
    return static_cast<uint32_t>(std::min<uint64_t>(AreaPixels(config), imageSize));
}

int32_t AccumulationsOf(uint32_t framesPerImage) {
    return static_cast<int32_t>(
        std::clamp<uint32_t>(framesPerImage, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// The store is asked for its image size here, so it must not be null. An area of 1024 x 1024 over
// images of 524288 pixels limits averaging and count conversion to 524288 pixels and clears
// mbImageHoldsArea.
template <typename T>
TFilterDecorator<T>::TFilterDecorator(TAcquisitionMemoryStore<T>* store,
                                      const TAcqMemConfig& config, uint32_t framesPerImage)
    : mp_store(store),
      mRecursiveAveraging(CoveredPixels(config, store->GetImageSize()), config.miAveragingFactor),
      mFrameAveraging(CoveredPixels(config, store->GetImageSize()), config.miFrameCount),
      mCountConvert{config.miCountConvertMode, AccumulationsOf(framesPerImage),
                    config.miBaseline,         config.mSensitivity,
                    config.miEMGain,           config.mQuantumEfficiency},
      miNoiseFilterMode(config.miNoiseFilterMode),
      miAveragingFilterMode(config.miAveragingFilterMode),
      miFramesPerImage(static_cast<uint32_t>(AccumulationsOf(framesPerImage))),
      miImageWidth(config.miImageWidth),
      miImageHeight(config.miImageHeight),
      miReadMode(config.miReadMode),
      miBaseline(config.miBaseline),
      mNoiseThreshold(config.mNoiseThreshold),
      miPixelCount(CoveredPixels(config, store->GetImageSize())),
      mbImageHoldsArea(AreaPixels(config) != 0 && AreaPixels(config) <= store->GetImageSize()) {}

template <typename T>
void TFilterDecorator<T>::ImageAvailable(uint32_t image, uint32_t parImage, T* data) {
    // With 4 frames per image only parImage 3 triggers the filters. The 64-bit sum keeps the
    // largest parImage from wrapping to 0.
    if (data != nullptr && uint64_t{parImage} + 1 == miFramesPerImage) {
        Process(data);
    }
    mp_store->ImageAvailable(image, parImage, data);
}

template <typename T>
void TFilterDecorator<T>::Process(T* pixels) {
    // The spatial filter is given width and height rather than a pixel count, so it runs only when
    // the image holds the whole area.
    if (mbImageHoldsArea && miReadMode == kImageReadMode) {
        mNoiseFilter.Apply(pixels, miImageWidth, miImageHeight, mNoiseThreshold, miBaseline,
                           miNoiseFilterMode);
    }
    if (miAveragingFilterMode == kFrameAveraging) {
        mFrameAveraging.Apply(pixels);
    } else if (miAveragingFilterMode == kRecursiveAveraging) {
        mRecursiveAveraging.Apply(pixels);
    }
    TCountConvertFilter<T>::Apply(pixels, miPixelCount, mCountConvert);
}

template <typename T>
void TFilterDecorator<T>::Reset() {
    mp_store->Reset();
    if (miAveragingFilterMode == kRecursiveAveraging) {
        // Restarted so that images of the previous acquisition do not carry into the next average.
        mRecursiveAveraging.Restart();
    }
}

template class TFilterDecorator<uint16_t>;
template class TFilterDecorator<uint32_t>;
