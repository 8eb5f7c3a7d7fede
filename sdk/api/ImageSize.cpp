// Pixels per image over the readout regions, summed in 64 bits, the reading of a prepared series
// and what a read of it delivers.
#include "api/ImageSize.h"

#include <limits>

#include "api/FilterMode.h"
#include "settings/AcqData.h"

// Turns a settings record into the reading of a prepared series, and that reading into the counts
// a read delivers. SeriesReadingOf stores an uncomputable pixel count as -1, and DeliveredSeriesOf
// turns the negative value back into an empty result, so the failure survives the trip through a
// plain struct. The filter mode is not part of the reading: it is asked for at delivery, so one
// reading can give different image counts before and after a mode change.
std::optional<int32_t> PixelsPerImageOf(const TAcqData& settings) {
    int64_t sum = 0;
    for (const TTrackArea& region : settings.sub_images) {
        const int64_t columns = int64_t{region.right} - region.left + 1;
        const int64_t rows = int64_t{region.top} - region.bottom + 1;
        if (region.vertical_bin < 1 || region.horizontal_bin < 1 || columns < 0 || rows < 0) {
            return std::nullopt;
        }
        // Truncates once per region, after multiplying: 5 columns by 5 rows binned 2 by 2 add 25 /
        // 4 = 6.
        sum += columns * rows / (int64_t{region.vertical_bin} * region.horizontal_bin);
        if (sum > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<int32_t>(sum);
}

namespace {

// The images of the acquisition mode.
int64_t ImagesOf(const TAcqData& s) {
    switch (s.mode) {
        case 3:
        case 9:
            return s.number_in_series;
        // SeriesReadingOf repeats this condition for spikeSeries, so the two must change together.
        case 6:
            return s.TimeScanAcqMode == 1 ? s.number_in_series : 1;
        case 4:
            return s.FKTracks;
        default:
            return 1;
    }
}

}  // namespace

TSeriesReading SeriesReadingOf(const TAcqData& settings, bool accumulationAsSeries) {
    TSeriesReading reading;
    reading.pixels = PixelsPerImageOf(settings).value_or(-1);
    reading.images = ImagesOf(settings);
    reading.dropsLeadingImage = settings.mode == 9 && settings.bVexa == 0;
    reading.accumulationAsSeries = accumulationAsSeries;
    reading.spikeSeries = settings.mode == 3 || settings.mode == 9 ||
                          (settings.mode == 6 && settings.TimeScanAcqMode == 1);
    reading.regions = settings.sub_images;
    reading.readoutMode = settings.readout_mode;
    return reading;
}

bool ReadsAsSummedAccumulation(const TSeriesReading& reading) {
    return GetFilterMode() == 2 && reading.accumulationAsSeries;
}

std::optional<TDeliveredSeries> DeliveredSeriesOf(const TSeriesReading& reading) {
    // Summing wins over dropping: 10 images with a leading one to drop give 9, but 1 when summed.
    // A count of 0 less the dropped image is -1, which the check below rejects before the unsigned
    // cast.
    const int64_t images = ReadsAsSummedAccumulation(reading) ? 1
                           : reading.dropsLeadingImage        ? reading.images - 1
                                                              : reading.images;
    if (reading.pixels < 0 || reading.images < 0 || images < 0) {
        return std::nullopt;
    }
    return TDeliveredSeries{static_cast<uint64_t>(reading.pixels), static_cast<uint64_t>(images)};
}
