// Dud-column repair over 16- and 32-bit stored pixels.
#include "head/DudColumnCorrection.h"

#include <algorithm>
#include <vector>

#include "settings/DudColumnState.h"

namespace {

// The ramp runs 0, 644, 1288 and so on up to 57 * 644 = 36708. The next step would pass 0x8FFF
// (36863), so it restarts at 0, and each value fits a 16-bit pixel.
constexpr uint32_t kRampStep = 644;
constexpr uint32_t kRampLimit = 0x8FFF;

// Steps by one row width to stay in a single output column, and starts again at 0 for each column
// painted.
template <typename T>
void PaintRamp(std::span<T> pixels, std::size_t column, std::size_t width) {
    uint32_t value = 0;
    for (std::size_t idx = column; idx < pixels.size(); idx += width) {
        pixels[idx] = static_cast<T>(value);
        value = value + kRampStep > kRampLimit ? 0 : value + kRampStep;
    }
}

// Works in place, yet the order of the list does not matter: the search skips bins that inRange
// reports as dud, so a value repaired earlier is not used as a source.
template <typename T>
void InterpolateDudColumns(std::span<T> pixels, std::span<const int32_t> list,
                           const TTrackArea& area) {
    const int64_t left = area.left;
    const int64_t right = area.right;
    const int64_t bin = area.horizontal_bin;
    if (bin < 1) {
        return;
    }
    // Only whole bins count. An area from 1 to 1024 binned by 3 gives 341 output columns, and
    // sensor column 1024 falls in the partial bin that the check on `c` skips.
    const int64_t width = (right - left + 1) / bin;
    if (width < 1) {
        return;
    }
    const auto count = static_cast<int32_t>(list.size());
    const auto inRange = [&](int64_t start) {
        return start >= INT32_MIN && start <= INT32_MAX &&
               ContainsValueInRange(list, count, static_cast<int32_t>(start),
                                    static_cast<int32_t>(bin));
    };
    for (const int32_t v : list) {
        if (v < left || v > right) {
            continue;
        }
        // With left 101 and bin 4, sensor column 110 lies in output column c = 2, whose bin starts
        // at s = 109.
        const int64_t c = (v - left) / bin;
        if (c >= width) {
            continue;  // a column of the last, partial bin is not read out
        }
        const int64_t r = width - 1 - c;
        const int64_t s = c * bin + left;
        int64_t nL = 0;
        // Counts bins leftwards until one is good, starting with the dud bin itself. If bins 2 and
        // 3 are dud, bin 2 gets nL = 1 and nR = 2 and so averages bins 1 and 4. Reaching c + 1
        // means no good bin exists on that side.
        while (nL <= c && inRange(s - nL * bin)) {
            ++nL;
        }
        int64_t nR = 0;
        while (nR <= r && inRange(s + nR * bin)) {
            ++nR;
        }
        const auto w = static_cast<std::size_t>(width);
        for (auto idx = static_cast<std::size_t>(c); idx < pixels.size(); idx += w) {
            const bool leftGood = nL <= c;
            // The size test matters for an incomplete last row, where the right neighbour may lie
            // past the end of `pixels`.
            const bool rightGood = nR <= r && idx + static_cast<std::size_t>(nR) < pixels.size();
            if (!leftGood && !rightGood) {
                pixels[idx] = 0;
            } else if (!leftGood) {
                pixels[idx] = pixels[idx + static_cast<std::size_t>(nR)];
            } else if (!rightGood) {
                pixels[idx] = pixels[idx - static_cast<std::size_t>(nL)];
            } else {
                // Summed in 64 bits so that two large 32-bit pixels cannot overflow. The mean
                // rounds down: 100 and 103 give 101.
                const uint64_t sum = uint64_t{pixels[idx - static_cast<std::size_t>(nL)]} +
                                     pixels[idx + static_cast<std::size_t>(nR)];
                pixels[idx] = static_cast<T>(sum / 2);
            }
        }
    }
}

}  // namespace

template <typename T>
int32_t CorrectDudColumns(const TDudColumnState& state, std::span<T> pixels,
                          std::span<const int32_t> columns, const TTrackArea& area,
                          int32_t detectorWidth) {
    const auto count = static_cast<std::size_t>(
        std::clamp<int64_t>(state.GetCount(), 0, static_cast<int64_t>(columns.size())));
    std::vector<int32_t> list(columns.begin(),
                              columns.begin() + static_cast<std::ptrdiff_t>(count));
    if (state.IsMirrored()) {
        for (int32_t& column : list) {
            // Columns count from 1, hence the + 1: with a detector width of 1024, column 1 becomes
            // 1024 and column 1024 becomes 1.
            column = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{detectorWidth} - column + 1, INT32_MIN, INT32_MAX));
        }
    }
    // The ramp replaces the repair: this branch returns before any interpolation.
    if (state.IsDummyDudEnabled()) {
        if (area.horizontal_bin >= 1) {
            const int64_t width = (int64_t{area.right} - area.left + 1) / area.horizontal_bin;
            for (const int32_t v : list) {
                // Division truncates toward zero, so a column just left of the area also gives c =
                // 0. The test of `v` against the area's edges is what keeps it from being painted.
                const int64_t c = (int64_t{v} - area.left) / area.horizontal_bin;
                if (width >= 1 && v >= area.left && v <= area.right && c < width) {
                    PaintRamp(pixels, static_cast<std::size_t>(c), static_cast<std::size_t>(width));
                }
            }
        }
        return 0;
    }
    InterpolateDudColumns(pixels, std::span<const int32_t>(list), area);
    return 0;
}

// The template's body is visible only in this source file, so another pixel type needs its own
// instantiation here to link.
template int32_t CorrectDudColumns<uint16_t>(const TDudColumnState&, std::span<uint16_t>,
                                             std::span<const int32_t>, const TTrackArea&, int32_t);
template int32_t CorrectDudColumns<uint32_t>(const TDudColumnState&, std::span<uint32_t>,
                                             std::span<const int32_t>, const TTrackArea&, int32_t);
