// Pixels per image over the readout regions, summed in 64 bits.
#include "api/ImageSize.h"

#include <limits>

#include "settings/AcqData.h"

std::optional<int32_t> PixelsPerImageOf(const TAcqData& settings) {
    int64_t sum = 0;
    for (const TTrackArea& region : settings.sub_images) {
        const int64_t columns = int64_t{region.right} - region.left + 1;
        const int64_t rows = int64_t{region.top} - region.bottom + 1;
        if (region.vertical_bin < 1 || region.horizontal_bin < 1 || columns < 0 || rows < 0) {
            return std::nullopt;
        }
        sum += columns * rows / (int64_t{region.vertical_bin} * region.horizontal_bin);
        if (sum > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<int32_t>(sum);
}
