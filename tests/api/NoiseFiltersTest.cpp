// The noise filters of retrieved data on their own: the spline and peak routines, the spike
// filter over spectra, images and binned tracks (never outside the data it is given), and the
// series filter's clipping, summing, zero sums and saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "api/NoiseFilters.h"
#include "settings/TrackArea.h"

namespace {

const TSpikeFilterParameters kDefaults{};

TSpikeFilterLayout Spectra(int32_t columns, int32_t images = 1) {
    return {images, false, {{columns, columns}}};
}

TEST(NoiseFilterSpline, FourPointsGiveTheCubicThroughThem) {
    const auto cubic = [](float u) { return 2.0f + 0.5f * u - 0.25f * u * u + 0.125f * u * u * u; };
    const float x[] = {0.0f, 1.0f, 5.0f, 6.0f};
    float y[4];
    for (int i = 0; i < 4; ++i) {
        y[i] = cubic(x[i]);
    }
    float b[4];
    float c[4];
    float d[4];
    ComputeSpline(4, x, y, b, c, d);
    for (const float u : {0.0f, 0.5f, 2.0f, 3.0f, 4.5f, 6.0f}) {
        EXPECT_NEAR(EvaluateSpline(4, u, x, y, b, c, d), cubic(u), 1e-3f) << u;
    }
}

TEST(NoiseFilterPeak, ResidualAndWidthOfANarrowPeak) {
    const std::vector<float> values{0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0};
    EXPECT_FLOAT_EQ(FindPeakResidual(values, 0, 10), 100.0f);
    EXPECT_FLOAT_EQ(MeasurePeakWidth(values, 0, 10), 1.0f);
    EXPECT_FLOAT_EQ(MeasurePeakWidth(values, 10, 0), 1.0f) << "ends ordered";
    EXPECT_FLOAT_EQ(FindPeakResidual(values, 4, 5), 0.0f) << "two points";
    EXPECT_FLOAT_EQ(MeasurePeakWidth(values, 3, 3), 0.0f);
    EXPECT_FLOAT_EQ(MeasurePeakWidth(values, 0, 40), 0.0f) << "past the values: nothing read";
    const std::vector<float> flat(8, 7.0f);
    EXPECT_FLOAT_EQ(MeasurePeakWidth(flat, 0, 7), 0.0f) << "no peak, no crossing";
}

TEST(SpikeFilter, LoneSpikeInASpectrumIsReplacedWithItsNeighbours) {
    std::vector<int32_t> data(2048, 300);
    data[1000] = 10000;
    RemoveSpikes(data, Spectra(2048), kDefaults);
    EXPECT_EQ(data, std::vector<int32_t>(2048, 300));

    // On a slope the cubic through columns 997, 998, 1002, 1003 restores the line.
    std::vector<int32_t> slope(2048);
    for (std::size_t k = 0; k < slope.size(); ++k) {
        slope[k] = 300 + static_cast<int32_t>(k) / 8;
    }
    std::vector<int32_t> spiked = slope;
    spiked[1000] += 10000;
    RemoveSpikes(spiked, Spectra(2048), kDefaults);
    for (std::size_t k = 995; k < 1006; ++k) {
        EXPECT_NEAR(spiked[k], slope[k], 1) << k;
    }
}

TEST(SpikeFilter, BroadFeatureIsLeftAlone) {
    std::vector<int32_t> data(2048, 300);
    for (int k = -6; k <= 6; ++k) {
        data[static_cast<std::size_t>(1000 + k)] =
            300 + static_cast<int32_t>(300.0 * std::exp(-k * k / 8.0));
    }
    const std::vector<int32_t> before = data;
    RemoveSpikes(data, Spectra(2048), kDefaults);
    EXPECT_EQ(data, before);
}

TEST(SpikeFilter, EdgesAndOuterRowsAreNeverTested) {
    std::vector<int32_t> spectrum(64, 300);
    spectrum[2] = 10000;
    spectrum[61] = 10000;
    const std::vector<int32_t> spectrumBefore = spectrum;
    RemoveSpikes(spectrum, Spectra(64), kDefaults);
    EXPECT_EQ(spectrum, spectrumBefore);

    // A 16 × 8 image: spikes in the first and last rows stay, one inside is repaired.
    std::vector<int32_t> image(16 * 8, 300);
    image[8] = 10000;           // row 0
    image[7 * 16 + 8] = 10000;  // row 7
    image[4 * 16 + 8] = 10000;  // row 4
    RemoveSpikes(image, {1, true, {{16, 16 * 8}}}, kDefaults);
    EXPECT_EQ(image[8], 10000);
    EXPECT_EQ(image[7 * 16 + 8], 10000);
    EXPECT_EQ(image[4 * 16 + 8], 300);
}

// Binned tracks and several images: each track is its own row; a spike in the second track of
// the second image is repaired and nothing past the data is touched.
TEST(SpikeFilter, BinnedTracksOfASeriesStayInsideTheirRows) {
    const std::vector<TTrackArea> tracks = {TTrackArea{1, 20, 200, 11, 10, 2},
                                            TTrackArea{1, 40, 200, 31, 10, 2}};
    const TSpikeFilterLayout layout = SpikeFilterLayoutOf(tracks, 1, 2);
    ASSERT_EQ(layout.regions.size(), 2u);
    EXPECT_EQ(layout.regions[0].columns, 100);
    EXPECT_EQ(layout.regions[0].pixels, 100);

    std::vector<int32_t> data(2 * 200 + 5, 500);
    data[400] = 9;  // beyond the images: never read into a row
    data[200 + 100 + 50] = 20000;
    data[200 + 100 + 99] = 20000;  // last column of the track: inside h, untouched
    RemoveSpikes(std::span<int32_t>(data.data(), 400), layout, kDefaults);
    EXPECT_EQ(data[350], 500);
    EXPECT_EQ(data[399], 20000);
    EXPECT_EQ(data[400], 9);

    // Regions larger than the data per image are skipped, not overrun.
    std::vector<int32_t> small(50, 500);
    small[25] = 20000;
    RemoveSpikes(small, layout, kDefaults);
    EXPECT_EQ(small[25], 20000);
    RemoveSpikes(small, {0, false, {{50, 50}}}, kDefaults);  // no images: no division by zero
    EXPECT_EQ(small[25], 20000);

    const std::vector<TTrackArea> unbinned = {TTrackArea{1, 20, 200, 11, 0, 2}};
    EXPECT_TRUE(SpikeFilterLayoutOf(unbinned, 1, 1).regions.empty()) << "binning below 1";
}

TEST(SeriesFilter, JumpIsClippedToThePreviousImageScaled) {
    // Image 1 is about four times image 0 (sums 10000 and 40000), one pixel far above that.
    constexpr std::size_t kPixels = 100;
    std::vector<int32_t> data(2 * kPixels, 100);
    for (std::size_t k = 0; k < kPixels; ++k) {
        data[kPixels + k] = 384;
    }
    data[kPixels + 7] = 1984;
    RemoveSeriesOutliers(data, kPixels, 2, false);
    EXPECT_EQ(data[kPixels + 7], 400) << "image 0's 100 scaled by 40000 / 10000";
    EXPECT_EQ(data[kPixels + 6], 384);
    EXPECT_EQ(data[7], 100);
}

TEST(SeriesFilter, AccumulationSumsItsCleanedImagesIntoTheFirst) {
    constexpr std::size_t kPixels = 100;
    std::vector<int32_t> data(5 * kPixels, 1000);
    data[2 * kPixels + 3] = 3000;  // a hit in image 2
    RemoveSeriesOutliers(data, kPixels, 5, true);
    EXPECT_EQ(data[0], 5000);
    // The hit becomes image 1's 1000 scaled by the sums (102000 / 100000) before the sum.
    EXPECT_EQ(data[3], 5020);
    EXPECT_EQ(data[kPixels], 1000) << "the other images stay";

    std::vector<int32_t> single{7, 8, 9};
    RemoveSeriesOutliers(single, 3, 1, true);
    EXPECT_EQ(single, (std::vector<int32_t>{7, 8, 9})) << "one image stays as it was";
}

TEST(SeriesFilter, ZeroSumsAndExtremesAreHandled) {
    std::vector<int32_t> zero{5, -5, 1000, 0};
    RemoveSeriesOutliers(zero, 2, 2, false);
    EXPECT_EQ(zero, (std::vector<int32_t>{5, -5, 1000, 0})) << "a zero sum leaves the pair";

    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    std::vector<int32_t> big{kMax, kMax, kMax, kMax};
    RemoveSeriesOutliers(big, 2, 2, true);
    EXPECT_EQ(big[0], kMax) << "sums saturate";
    EXPECT_EQ(big[1], kMax);

    std::vector<int32_t> tooShort{1, 2, 3};
    RemoveSeriesOutliers(tooShort, 2, 2, true);
    EXPECT_EQ(tooShort, (std::vector<int32_t>{1, 2, 3})) << "more images than data: nothing";
}

}  // namespace
