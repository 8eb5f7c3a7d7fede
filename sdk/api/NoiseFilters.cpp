// The spike and series filters over images as data retrieval delivers them: regions addressed in
// their binned columns and rows, windows clipped to the row they look along.
#include "api/NoiseFilters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Removes spikes from image data in place, in two independent ways. RemoveSpikes cuts each image
// into regions and gives each to TSpikeRepair, which judges a pixel by its neighbourhood median
// and its peak width above a row baseline, then bridges a spike with a cubic from ComputeSpline
// and EvaluateSpline. RemoveSeriesOutliers compares each image with the one before it, scaled to
// equal totals, and can sum the series into the first image. In the spike filter the output, the
// raw copy and the baseline-free copy share one indexing, so an offset holds for all three.
constexpr float kNoWidth = 100.0f;

int32_t Saturate(double value) {
    // The negated comparison also catches NaN, which becomes 0. Both bounds are tested before the
    // cast because converting an out-of-range double to an integer is undefined.
    if (!(value > std::numeric_limits<int32_t>::min())) {
        return std::isnan(value) ? 0 : std::numeric_limits<int32_t>::min();
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);  // truncated toward zero
}

int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The value on the straight line through (first, values[first]) and (last, values[last]).
float LineAt(std::span<const float> values, int first, int last, int i) {
    // The two ends must differ or this divides by zero; FindPeakResidual and MeasurePeakWidth
    // return early unless they lie at least two apart. With 10 at index 0 and 30 at index 4, index
    // 1 gives 15.
    const float slope = (values[last] - values[first]) / static_cast<float>(last - first);
    return values[first] + slope * static_cast<float>(i - first);
}

// The rows of one region of one image: `columns` values each from `start`.
struct TRowBlock {
    std::size_t start = 0;
    int32_t columns = 0;
    int32_t rows = 0;
};

// The spike filter's work on one image region: Q the raw values, D the values above the row's
// baseline, `out` the data written.
class TSpikeRepair {
public:
    // Keeps references and a span, not copies, so the data, both working vectors and the
    // parameters must outlive the object.
    TSpikeRepair(std::span<int32_t> out, std::vector<int32_t>& raw, std::vector<float>& above,
                 const TSpikeFilterParameters& p)
        : mOut(out), mQ(raw), mD(above), mP(p) {}

    void Run(const TRowBlock& block, bool twoDimensional) {
        // The baselines must be ready before a scan, as PeakWidth reads mD. Repairs do not update
        // mD, so widths come from the data as it was before any repair, while medians see repaired
        // values.
        for (int32_t y = 0; y < block.rows; ++y) {
            SubtractBaseline(RowStart(block, y), block.columns);
        }
        if (twoDimensional) {
            ScanImage(block);
        } else {
            for (int32_t y = 0; y < block.rows; ++y) {
                ScanRow(block, y);
            }
        }
    }

private:
    static std::size_t RowStart(const TRowBlock& block, int32_t y) {
        return block.start + static_cast<std::size_t>(y) * static_cast<std::size_t>(block.columns);
    }

    // The row's baseline is the smallest value of a window of b columns (the first b when the
    // row is short, else the last b), clipped to the row.
    void SubtractBaseline(std::size_t row, int32_t columns) {
        // At least one column, so that the window is not empty.
        const int32_t b = std::max(mP.baselineWindow, 1);
        const int32_t last = columns - 1;
        int32_t from = 0;
        int32_t to = std::min(b - 1, last);
        // The window moves to the row's end only from b + 2 columns on: with b = 10, 11 columns
        // use 0 to 9 and 12 columns use 2 to 11.
        if (last > b) {
            from = std::max(columns - b, 0);
            to = last;
        }
        int32_t baseline = mQ[row + static_cast<std::size_t>(from)];
        for (int32_t x = from; x <= to; ++x) {
            baseline = std::min(baseline, mQ[row + static_cast<std::size_t>(x)]);
        }
        for (int32_t x = 0; x < columns; ++x) {
            const std::size_t k = row + static_cast<std::size_t>(x);
            // Subtracts in 64 bits, since two 32-bit values can differ by more than 32 bits hold.
            // Columns outside the window may lie below the baseline and turn negative.
            mD[k] = static_cast<float>(int64_t{mQ[k]} - baseline);
        }
    }

    // Measures the peak around column x on the baseline-free row. Columns up to widthWindow and
    // values not above the signal threshold get kNoWidth, so with a widthThreshold of at most 100
    // the ratio test alone decides them. For x = 20 and a window of 5 the span covers columns 15
    // to 25, cut short at the row's right end.
    float PeakWidth(std::size_t row, int32_t columns, int32_t x) const {
        const std::size_t k = row + static_cast<std::size_t>(x);
        if (x <= mP.widthWindow || !(mD[k] > static_cast<float>(mP.signalThreshold))) {
            return kNoWidth;
        }
        const int32_t first = std::max(x - mP.widthWindow, 0);
        const int32_t last = std::min(x + mP.widthWindow, columns - 1);
        const std::span<const float> window(mD.data() + row + static_cast<std::size_t>(first),
                                            static_cast<std::size_t>(last - first + 1));
        return MeasurePeakWidth(window, 0, last - first);
    }

    // Either test is enough. With a ratio threshold of 2 and a median of 50, a value of 120
    // exceeds 100 and is a spike. The magnitudes are taken as doubles because the smallest int32_t
    // has no positive counterpart.
    bool IsSpike(int32_t value, int32_t median, float width) const {
        return std::fabs(static_cast<double>(value)) > static_cast<double>(mP.ratioThreshold) *
                                                           std::fabs(static_cast<double>(median)) ||
               width < mP.widthThreshold;
    }

    // The cubic through columns x − h, x − h + 1, x + h − 1 and x + h of the row, written over
    // the h columns from x − h/2 into both the output and the raw copy.
    void Repair(std::size_t row, int32_t x) {
        // The caller must keep x at least h columns from both row ends. With h = 3 and x = 10 the
        // cubic passes through columns 7, 8, 12 and 13 and replaces 9, 10 and 11.
        const int32_t h = mP.splineHalfWidth;
        const std::array<int32_t, 4> columns{x - h, x - h + 1, x + h - 1, x + h};
        std::array<float, 4> xs{};
        std::array<float, 4> ys{};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            xs[i] = static_cast<float>(columns[i]);
            ys[i] = static_cast<float>(mQ[row + static_cast<std::size_t>(columns[i])]);
        }
        std::array<float, 4> b{};
        std::array<float, 4> c{};
        std::array<float, 4> d{};
        ComputeSpline(4, xs.data(), ys.data(), b.data(), c.data(), d.data());
        for (int32_t u = x - h / 2; u < x - h / 2 + h; ++u) {
            const float value = EvaluateSpline(4, static_cast<float>(u), xs.data(), ys.data(),
                                               b.data(), c.data(), d.data());
            const std::size_t k = row + static_cast<std::size_t>(u);
            // Updating the raw copy too lets later pixels of the scan compare with the repaired
            // value instead of the spike, and keeps them from copying the spike back into the
            // output.
            mQ[k] = Saturate(static_cast<double>(value));
            mOut[k] = mQ[k];
        }
    }

    void ScanRow(const TRowBlock& block, int32_t y) {
        const int32_t h = mP.splineHalfWidth;
        const std::size_t row = RowStart(block, y);
        // Leaves h columns at each end unjudged, because Repair reads from x - h to x + h. As
        // RemoveSpikes requires h of at least 2, the five-value median window stays inside the row
        // as well.
        for (int32_t x = h; x < block.columns - h; ++x) {
            std::array<int32_t, 5> near{};
            for (int32_t i = 0; i < 5; ++i) {
                near[static_cast<std::size_t>(i)] = mQ[row + static_cast<std::size_t>(x - 2 + i)];
            }
            // Only the middle element has to be in its sorted place; index 2 is the median of
            // five.
            std::nth_element(near.begin(), near.begin() + 2, near.end());
            const int32_t c = mQ[row + static_cast<std::size_t>(x)];
            if (IsSpike(c, near[2], PeakWidth(row, block.columns, x))) {
                Repair(row, x);
            } else {
                mOut[row + static_cast<std::size_t>(x)] = c;
            }
        }
    }

    void ScanImage(const TRowBlock& block) {
        const int32_t h = mP.splineHalfWidth;
        for (int32_t x = h; x < block.columns - h; ++x) {
            // The outermost rows are never judged, since the 3 by 3 neighbourhood needs a row on
            // each side; they change only as neighbours of a spike. A region with fewer than three
            // rows is left as it is.
            for (int32_t y = 1; y < block.rows - 1; ++y) {
                std::array<int32_t, 9> near{};
                std::size_t n = 0;
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        near[n++] = mQ[RowStart(block, y + dy) + static_cast<std::size_t>(x + dx)];
                    }
                }
                std::nth_element(near.begin(), near.begin() + 4, near.end());
                const std::size_t row = RowStart(block, y);
                const int32_t c = mQ[row + static_cast<std::size_t>(x)];
                if (IsSpike(c, near[4], PeakWidth(row, block.columns, x))) {
                    // A spike is bridged in the rows above and below too, each from its own row's
                    // values.
                    for (int32_t dy = -1; dy <= 1; ++dy) {
                        Repair(RowStart(block, y + dy), x);
                    }
                } else {
                    mOut[row + static_cast<std::size_t>(x)] = c;
                }
            }
        }
    }

    std::span<int32_t> mOut;
    std::vector<int32_t>& mQ;
    std::vector<float>& mD;
    const TSpikeFilterParameters& mP;
};

}  // namespace

TSpikeFilterParameters& SpikeFilterParameters() {
    // One set for the whole process, created on the first call; a change through the reference
    // reaches every later user of it.
    static TSpikeFilterParameters parameters;
    return parameters;
}

TSpikeFilterLayout SpikeFilterLayoutOf(std::span<const TTrackArea> regions, int32_t readoutMode,
                                       int32_t images) {
    TSpikeFilterLayout layout;
    layout.images = images;
    // Read mode 4 selects the 3 by 3 scan of ScanImage, other modes the row scan.
    layout.twoDimensional = readoutMode == 4;
    for (const TTrackArea& region : regions) {
        const int64_t columns = int64_t{region.right} - region.left + 1;
        const int64_t rows = int64_t{region.top} - region.bottom + 1;
        if (region.vertical_bin < 1 || region.horizontal_bin < 1 || columns < 0 || rows < 0) {
            // One unusable region empties the whole list, because the offsets of later regions
            // depend on its size. RemoveSpikes then changes nothing.
            layout.regions.clear();
            return layout;
        }
        // The same truncating formula as PixelsPerImageOf, so the region offsets follow the
        // delivered layout. 1024 columns binned by 2 and 256 rows binned by 4 give 32768 pixels in
        // 512 columns, from which RemoveSpikes derives 64 rows.
        const int64_t pixels =
            columns * rows / (int64_t{region.vertical_bin} * region.horizontal_bin);
        const int64_t binnedColumns = columns / region.horizontal_bin;
        if (pixels > std::numeric_limits<int32_t>::max()) {
            layout.regions.clear();
            return layout;
        }
        layout.regions.push_back(
            {static_cast<int32_t>(binnedColumns), static_cast<int32_t>(pixels)});
    }
    return layout;
}

void RemoveSpikes(std::span<int32_t> data, const TSpikeFilterLayout& layout,
                  const TSpikeFilterParameters& parameters) {
    // The cubic needs four distinct columns and the median five.
    if (layout.images < 1 || parameters.splineHalfWidth < 2 || data.empty()) {
        return;
    }
    const std::size_t perImage = data.size() / static_cast<std::size_t>(layout.images);
    // The scans need their own copy of the input; it starts equal to the output and each repair
    // writes both.
    std::vector<int32_t> raw(data.begin(), data.end());
    std::vector<float> above(data.size(), 0.0f);
    TSpikeRepair repair(data, raw, above, parameters);
    for (std::size_t image = 0; image < static_cast<std::size_t>(layout.images); ++image) {
        std::size_t offset = 0;
        for (const TFilterRegion& region : layout.regions) {
            const auto pixels = static_cast<std::size_t>(std::max(region.pixels, 0));
            // A region that would run past its image ends the work on that image, so a layout
            // larger than the data never reaches into the next image or beyond the buffer.
            if (offset + pixels > perImage) {
                break;
            }
            if (region.columns >= 1) {
                const TRowBlock block{
                    image * perImage + offset, region.columns,
                    static_cast<int32_t>(pixels / static_cast<std::size_t>(region.columns))};
                repair.Run(block, layout.twoDimensional);
            }
            // Also advances past a region without columns, so that the following ones stay in
            // place.
            offset += pixels;
        }
    }
}

void RemoveSeriesOutliers(std::span<int32_t> data, std::size_t pixels, std::size_t images,
                          bool sumIntoFirst) {
    if (pixels == 0 || images == 0 || pixels * images > data.size()) {
        return;
    }
    std::vector<int64_t> sum(pixels, 0);
    // Works on neighbouring pairs in order: a current image corrected here is the previous one of
    // the next pass, and its total is then taken from the corrected values.
    for (std::size_t j = 1; j < images; ++j) {
        const std::span<int32_t> previous = data.subspan((j - 1) * pixels, pixels);
        const std::span<int32_t> current = data.subspan(j * pixels, pixels);
        int64_t previousSum = 0;
        int64_t currentSum = 0;
        for (std::size_t k = 0; k < pixels; ++k) {
            previousSum += previous[k];
            currentSum += current[k];
        }
        // A zero total gives no usable scale and would cause a division by zero, so such a pair is
        // left uncorrected but still summed.
        const bool clip = previousSum != 0 && currentSum != 0;
        const double f =
            clip ? static_cast<double>(previousSum) / static_cast<double>(currentSum) : 0.0;
        for (std::size_t k = 0; k < pixels; ++k) {
            if (clip) {
                // Brings the current pixel to the previous image's level. Totals of 1000 and 2000
                // give f = 0.5, so a current value of 200 becomes 100. If the previous value is
                // 400, the base is 200, the threshold is the root of 225, or 15, and the
                // difference of 300 exceeds it.
                const int32_t v = Saturate(f * current[k]);
                const int64_t base = previous[k] < v ? previous[k] : current[k];
                const double threshold = std::sqrt(std::fabs(static_cast<double>(base + 25)));
                const auto difference = static_cast<double>(int64_t{previous[k]} - v);
                if (std::fabs(difference) > threshold) {
                    // The higher of the two is lowered to the other. In the example above the
                    // previous 400 becomes 100. With 100 before and 800 now, v is 400 and the
                    // current value becomes 100 / 0.5 = 200, back in its own scale.
                    if (previous[k] > v) {
                        previous[k] = v;
                    } else {
                        current[k] = Saturate(previous[k] / f);
                    }
                }
            }
            // Added only now because this pass may have changed it; no later pass touches the
            // previous image again.
            sum[k] += previous[k];
        }
    }
    if (!sumIntoFirst) {
        return;
    }
    // The last image is never a previous one, so the sum still lacks it. For a single image the
    // sum is zero and the data stays the same.
    const std::span<int32_t> last = data.subspan((images - 1) * pixels, pixels);
    for (std::size_t k = 0; k < pixels; ++k) {
        data[k] = Saturate(sum[k] + last[k]);
    }
}

// Computes coefficients so that at distance dx after node i the curve is y + b dx + c dx² + d dx³.
// The x values must strictly increase, as their differences are divisors, and the outputs need
// room for n values. Fewer than two nodes write nothing, and two give a straight line.
void ComputeSpline(int n, const float* x, const float* y, float* b, float* c, float* d) {
    if (n < 2) {
        return;
    }
    const int last = n - 1;
    if (n < 3) {
        b[0] = (y[1] - y[0]) / (x[1] - x[0]);
        c[0] = d[0] = 0.0f;
        b[1] = b[0];
        c[1] = d[1] = 0.0f;
        return;
    }
    // The tridiagonal system: d holds the interval widths, b the diagonal, c the right side.
    d[0] = x[1] - x[0];
    // The right side is the change of slope at each inner node, built from neighbouring slopes
    // that are parked one place ahead in c.
    c[1] = (y[1] - y[0]) / d[0];
    for (int i = 1; i < last; ++i) {
        d[i] = x[i + 1] - x[i];
        b[i] = 2.0f * (d[i - 1] + d[i]);
        c[i + 1] = (y[i + 1] - y[i]) / d[i];
        c[i] = c[i + 1] - c[i];
    }
    // End conditions: the third derivative of the cubic through the four points at each end.
    b[0] = -d[0];
    b[last] = -d[n - 2];
    c[0] = 0.0f;
    c[last] = 0.0f;
    // The end conditions need four points; with three, the right side stays 0 at both ends.
    if (n > 3) {
        c[0] = c[2] / (x[3] - x[1]) - c[1] / (x[2] - x[0]);
        c[last] = c[n - 2] / (x[last] - x[n - 3]) - c[n - 3] / (x[n - 2] - x[n - 4]);
        c[0] = c[0] * d[0] * d[0] / (x[3] - x[0]);
        c[last] = -c[last] * d[n - 2] * d[n - 2] / (x[last] - x[n - 4]);
    }
    // Forward elimination. The matrix is symmetric, so d serves as the off-diagonal on both sides.
    for (int i = 1; i <= last; ++i) {
        const float t = d[i - 1] / b[i - 1];
        b[i] -= t * d[i - 1];
        c[i] -= t * c[i - 1];
    }
    c[last] /= b[last];
    // Back substitution runs from the end, as each c needs the one after it. The result is one
    // sixth of the second derivative at each node.
    for (int i = last - 1; i >= 0; --i) {
        c[i] = (c[i] - d[i] * c[i + 1]) / b[i];
    }
    // Must come before the loop below, which overwrites the widths in d and scales c.
    b[last] = (y[last] - y[n - 2]) / d[n - 2] + d[n - 2] * (c[n - 2] + 2.0f * c[last]);
    for (int i = 0; i < last; ++i) {
        // The order matters: b needs d[i] as a width and both c values unscaled, d then takes the
        // cubic coefficient, and c[i] is scaled by 3 last. c[i + 1] is still unscaled because its
        // turn comes later.
        b[i] = (y[i + 1] - y[i]) / d[i] - d[i] * (c[i + 1] + 2.0f * c[i]);
        d[i] = (c[i + 1] - c[i]) / d[i];
        c[i] *= 3.0f;
    }
    c[last] *= 3.0f;
    d[last] = d[n - 2];
}

float EvaluateSpline(int n, float u, const float* x, const float* y, const float* b, const float* c,
                     const float* d) {
    if (n < 1) {
        return 0.0f;
    }
    int i = 1;
    // Finds the interval holding u: with nodes 7, 8, 12 and 13, u = 9 uses the cubic from node 8
    // with dx = 1. A u outside the nodes extends the first or last cubic.
    while (i < n - 1 && u > x[i]) {
        ++i;
    }
    const int k = std::max(i - 1, 0);
    const float dx = u - x[k];
    return y[k] + dx * (b[k] + dx * (c[k] + dx * d[k]));
}

float FindPeakResidual(std::span<const float> values, int first, int last) {
    // Needs a point between the two ends, since the deviation from the line is zero at the ends
    // themselves.
    if (first < 0 || last < 0 || static_cast<std::size_t>(std::max(first, last)) >= values.size() ||
        last <= first + 1) {
        return 0.0f;
    }
    float peak = 0.0f;
    for (int i = first; i <= last; ++i) {
        const float deviation =
            values[static_cast<std::size_t>(i)] - LineAt(values, first, last, i);
        // Compares magnitudes but keeps the sign, so a dip can be the peak; of equal deviations
        // the first stays.
        if (std::fabs(deviation) > std::fabs(peak)) {
            peak = deviation;
        }
    }
    return peak;
}

float MeasurePeakWidth(std::span<const float> values, int first, int last) {
    if (first > last) {
        std::swap(first, last);
    }
    if (first < 0 || static_cast<std::size_t>(last) >= values.size() || last <= first + 1) {
        return 0.0f;
    }
    const float level = std::fabs(FindPeakResidual(values, first, last) / 2.0f);
    const auto deviation = [&](int i) {
        return values[static_cast<std::size_t>(i)] - LineAt(values, first, last, i);
    };
    // The searches run inward from both ends, so several peaks in the window are measured as one,
    // from the first rise to the last fall.
    int j = first;
    while (j <= last && std::fabs(deviation(j)) <= level) {
        ++j;
    }
    int k = last;
    while (k >= first && std::fabs(deviation(k)) <= level) {
        --k;
    }
    // The interpolation reads the points at j - 1 and k + 1, so both flanks must lie inside the
    // window. A window that follows its line exactly never exceeds the level and gives 0 here.
    if (j > last || k < first || j == first || k == last) {
        return 0.0f;
    }
    const auto crossing = [&](float l, float h) {
        // Equal neighbours would divide by zero, so the crossing then stays on the sample itself.
        return l == h ? 0.0f : std::fabs(level - std::fabs(l)) / std::fabs(l - h);
    };
    const float left = static_cast<float>(j) - crossing(deviation(j), deviation(j - 1));
    const float right = static_cast<float>(k) + crossing(deviation(k), deviation(k + 1));
    return std::fabs(right - left);
}
