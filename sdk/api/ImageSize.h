// The pixels of one image of a settings record's readout regions, how data retrieval reads a
// series prepared from the record, as acquisition preparation decides them, and what a read of
// such a series gives the caller.
#pragma once

#include <cstdint>
#include <optional>

#include "head/SeriesReading.h"

class TAcqData;

// Sum over the readout regions of (right − left + 1) × (top − bottom + 1) / (vertical binning ×
// horizontal binning), divided per region. Empty when a region has a binning below 1 or a
// negative extent, or the sum passes INT32_MAX.
std::optional<int32_t> PixelsPerImageOf(const TAcqData& settings);

// How data retrieval reads the series `settings` prepare (after the preparation's own rewrites):
// its images, their pixels, mode 9's leading image on heads without the Vexa flag and the readout
// regions. `accumulationAsSeries`: filter mode 2 acquires an accumulation as this series.
TSeriesReading SeriesReadingOf(const TAcqData& settings, bool accumulationAsSeries);

// The images a read of a series gives the caller, `pixels` values each.
struct TDeliveredSeries {
    uint64_t pixels = 0;
    uint64_t images = 0;
    uint64_t Values() const { return pixels * images; }
};

// Whether a read of the series `reading` reads gives the one image an accumulation acquired as a
// series sums to: under filter mode 2 (the process's filter mode of the moment).
bool ReadsAsSummedAccumulation(const TSeriesReading& reading);

// What GetAcquiredData gives of the series `reading` reads: every image but a leading one it
// drops, or the one summed image (ReadsAsSummedAccumulation). Empty when the reading gives no
// image size or count.
std::optional<TDeliveredSeries> DeliveredSeriesOf(const TSeriesReading& reading);
