// The flag store and the range test behind the dud-column state.
#include "settings/DudColumnState.h"

#include <algorithm>

uint8_t SetBoolFlag(uint8_t& flag, int32_t value) {
    flag = static_cast<uint8_t>(value & 1);
    return flag;
}

bool ContainsValueInRange(std::span<const int32_t> values, int32_t count, int32_t start,
                          int32_t length) {
    if (count <= 0 || length <= 0) {
        return false;
    }
    // 64-bit bounds so that a range near the end of the integers does not wrap.
    const int64_t first = start;
    const int64_t end = first + length;
    const std::span<const int32_t> considered =
        values.first(std::min(values.size(), static_cast<std::size_t>(count)));
    return std::ranges::any_of(
        considered, [first, end](int32_t value) { return value >= first && value < end; });
}
