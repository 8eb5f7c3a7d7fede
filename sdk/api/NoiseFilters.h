// The noise filters data retrieval applies to acquired images: the spike filter, which replaces
// single narrow outliers (cosmic-ray hits) within an image by a cubic through their neighbours,
// and the series filter, which clips pixels that change between consecutive images of a series
// by more than the shot noise. Both work in place on signed 32-bit values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "settings/TrackArea.h"

// The spike filter's parameters, one set for the whole process.
struct TSpikeFilterParameters {
    int32_t splineHalfWidth = 3;    // h: the cubic uses pixels h and h − 1 away; h replaced
    float ratioThreshold = 2.25f;   // r: above r × the neighbourhood median is a spike
    int32_t widthWindow = 5;        // w: half-width of the peak-width window
    float widthThreshold = 1.5f;    // t: a peak narrower than t pixels is a spike
    int32_t baselineWindow = 10;    // b: width of the baseline window
    int32_t signalThreshold = 200;  // s: widths are measured only above s over the baseline
};

// The parameters in force (Initialize's values until changed).
TSpikeFilterParameters& SpikeFilterParameters();

// One readout region as the image delivers it: `columns` binned columns of `pixels` values
// (rows = pixels / columns), regions one after another in the image.
struct TFilterRegion {
    int32_t columns = 0;
    int32_t pixels = 0;
};

// How the spike filter finds rows in the data: `images` images of equal size, each holding the
// regions in order; two-dimensional for the image read mode.
struct TSpikeFilterLayout {
    int32_t images = 0;
    bool twoDimensional = false;
    std::vector<TFilterRegion> regions;
};

// The layout of `images` images of `regions` read in `readoutMode` (4: the image read mode).
TSpikeFilterLayout SpikeFilterLayoutOf(std::span<const TTrackArea> regions, int32_t readoutMode,
                                       int32_t images);

// Spike filter over `data`, split into layout.images equal images (nothing with no image);
// pixels within h columns of a region's sides (and, in two dimensions, its first and last rows)
// are never tested, and nothing outside a region is read or written.
void RemoveSpikes(std::span<int32_t> data, const TSpikeFilterLayout& layout,
                  const TSpikeFilterParameters& parameters);

// Series filter over `images` consecutive images of `pixels` values. With `sumIntoFirst` (an
// accumulation acquired as a series) image 0 becomes the sum of all cleaned images. A pair whose
// image sums to zero is not clipped; results saturate at the 32-bit range.
void RemoveSeriesOutliers(std::span<int32_t> data, std::size_t pixels, std::size_t images,
                          bool sumIntoFirst);

// Coefficients of the cubic spline through the n points (x increasing) whose end conditions
// match the third derivative of the cubic through the four points at each end: the value at u
// in the interval from x[i] is y[i] + b[i]·d + c[i]·d² + d[i]·d³ with d = u − x[i]. Needs n ≥ 2.
void ComputeSpline(int n, const float* x, const float* y, float* b, float* c, float* d);
float EvaluateSpline(int n, float u, const float* x, const float* y, const float* b, const float* c,
                     const float* d);
// Largest signed deviation of values[first..last] from the straight line through the end points
// (the first one on ties); 0 for fewer than three points.
float FindPeakResidual(std::span<const float> values, int first, int last);
// Full width at half maximum of that deviation; 0 for fewer than three points or no crossing.
float MeasurePeakWidth(std::span<const float> values, int first, int last);
