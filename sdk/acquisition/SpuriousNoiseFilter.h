// The spatial filter of the filter decorator: replaces pixels that stand out of their small
// window ("Median", "Level Above", "Interquartile Range", "Noise Threshold") by the window's
// median, in place, estimating the image's background or noise from its centre where needed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

template <typename T>
class TSpuriousNoiseFilter {
public:
    static constexpr int32_t kMedian = 1;
    static constexpr int32_t kLevelAbove = 2;
    static constexpr int32_t kInterquartileRange = 3;
    static constexpr int32_t kNoiseThreshold = 4;
    static constexpr int32_t kBlockSize = 10;

    // Filters the `width` x `height` image at `pixels` (row stride `width`) in place; images
    // under 2 rows or columns are left alone. `baseline` 0 lets modes 1 and 2 estimate it.
    void Apply(T* pixels, int32_t width, int32_t height, float thresholdFactor, int32_t baseline,
               int32_t mode);

    // The estimate of the last image: background level (modes 1, 2) or noise (mode 4).
    float GetEstimate() const { return mEstimate; }

private:
    struct Window {
        std::array<T, 9> values{};
        int32_t count = 0;
    };

    Window WindowAt(const T* pixels, int32_t row, int32_t column) const;
    // Sorts the window and keeps its median and interquartile range.
    void Measure(Window& window);
    T Threshold() const;
    bool IsSpike(const Window& window) const;
    void EstimateImage(const T* pixels);
    T BlockStatistic(const T* pixels, int32_t top, int32_t left) const;

    int32_t miMode = 0;
    T mMedian = 0;
    int32_t miLastRow = 0;
    int32_t miLastColumn = 0;
    int32_t miWidth = 0;
    int32_t miHeight = 0;
    T mThreshold = 0;
    uint32_t miInterquartileRange = 0;
    int32_t miBaseline = 0;
    float mThresholdFactor = 0.0F;
    float mEstimate = 0.0F;
    std::vector<T> mBlockStatistics;
};

extern template class TSpuriousNoiseFilter<uint16_t>;
extern template class TSpuriousNoiseFilter<uint32_t>;
