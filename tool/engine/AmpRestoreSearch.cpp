// TAmpRestoreSearch: the target, column and step rules of the amplifier restore set-up.
#include "engine/AmpRestoreSearch.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A band of distance from the target (exclusive lower edge) and its steps, widest first.
struct TBand {
    int64_t mBeyond;
    int32_t mStepDown;
    int32_t mStepUp;
};

constexpr std::array<TBand, 4> kBands{{{1000, 50, 49}, {500, 7, 6}, {200, 5, 4}, {50, 2, 1}}};

constexpr int32_t kLowTarget = 5000;
constexpr int32_t kHighTarget = 12000;
constexpr int32_t kBinnedExtra = 5000;

}  // namespace

int32_t TAmpRestoreSearch::TargetLevel(int32_t speedCount, int32_t index, int32_t hbin) {
    const bool low = speedCount == 2 ? index == 0 : index <= 1;
    return (low ? kLowTarget : kHighTarget) + (hbin > 1 ? kBinnedExtra : 0);
}

int32_t TAmpRestoreSearch::RestoreSlot(int32_t speedCount, int32_t index) {
    if (speedCount == 2) {
        return index == 0 ? 1 : 0;
    }
    return speedCount - index;
}

int32_t TAmpRestoreSearch::NextDac(int32_t dac, int32_t level, int32_t target) {
    const int64_t distance = static_cast<int64_t>(level) - target;
    const auto band = std::ranges::find_if(
        kBands, [distance](const TBand& b) { return std::llabs(distance) > b.mBeyond; });
    if (band == kBands.end()) {
        return dac;
    }
    const int64_t next = distance > 0 ? static_cast<int64_t>(dac) - band->mStepDown
                                      : static_cast<int64_t>(dac) + band->mStepUp;
    return static_cast<int32_t>(std::clamp<int64_t>(next, kLowestDac, kHighestDac));
}
