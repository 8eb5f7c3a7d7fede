// The per-image filters of the filter decorator, in place over whole images: a running
// (recursive) average of successive images, frame averaging that divides every N-th image by N,
// and the conversion of counts into electrons or photons.
#pragma once

#include <cstdint>
#include <vector>

template <typename T>
class TRecursiveAveragingFilter {
public:
    // A factor below 1 acts as 1.
    TRecursiveAveragingFilter(uint32_t pixelCount, int32_t averagingFactor);

    // The first image after construction or Restart seeds the average and passes unchanged;
    // each later one is replaced by the new average.
    void Apply(T* pixels);
    void Restart() { mbFirstImage = true; }

private:
    std::vector<T> mAverage;
    int32_t miAveragingFactor;
    bool mbFirstImage = true;
};

template <typename T>
class TFrameAveragingFilter {
public:
    TFrameAveragingFilter(uint32_t pixelCount, int32_t frameCount)
        : miPixelCount(pixelCount), miFrameCount(frameCount) {}

    // Every N-th image is divided by N; with N of 0 or less none is.
    void Apply(T* pixels);

private:
    uint32_t miPixelCount;
    int32_t miFrameCount;
    int32_t miImagesSeen = 0;
};

// Count conversion of a completed image into electrons or photons.
template <typename T>
struct TCountConvertFilter {
    static constexpr int32_t kElectrons = 1;
    static constexpr int32_t kPhotons = 2;

    struct Settings {
        int32_t mode = 0;
        int32_t accumulations = 1;
        int32_t baseline = 0;
        float sensitivity = 0.0F;
        int32_t emGain = 0;
        float quantumEfficiency = 1.0F;
    };

    // Nothing without a positive EM gain, nor for photons without a positive efficiency.
    static void Apply(T* pixels, uint32_t pixelCount, const Settings& settings);
};

extern template class TRecursiveAveragingFilter<uint16_t>;
extern template class TRecursiveAveragingFilter<uint32_t>;
extern template class TFrameAveragingFilter<uint16_t>;
extern template class TFrameAveragingFilter<uint32_t>;
extern template struct TCountConvertFilter<uint16_t>;
extern template struct TCountConvertFilter<uint32_t>;
