// GetAcquiredData: the images of the current camera's last acquisition as signed 32-bit values,
// images one after another, noise-filtered on request, read by the series as it was stored. The
// mode-9 series of heads without the Vexa flag loses its extra leading image here, and an
// accumulation that filter mode 2 acquired as a series comes back as the one summed image with
// its settings restored.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/ImageSize.h"
#include "api/NoiseFilters.h"
#include "api/SlotReadoutRegions.h"
#include "api/orvelsdk.h"

namespace {

constexpr uint32_t kAllocationFailed = 20010;
constexpr uint32_t kNoImage = 20024;

// What one call works with: p pixels per image, n images fetched, e values fetched, and whether
// a leading image is dropped (mode 9 without the Vexa flag).
struct TRetrieval {
    int64_t pixels = 0;
    int64_t images = 0;
    uint64_t values = 0;
    bool dropsLeadingImage = false;
};

// The size the caller gives must match what a read of the stored series delivers: one image of
// an accumulation summed, else every image (fast kinetics: every sub-image of the stored frame)
// but mode 9's leading one.
bool SizeMatches(const TSeriesReading& stored, uint64_t size) {
    const std::optional<TDeliveredSeries> delivered = DeliveredSeriesOf(stored);
    return delivered && delivered->Values() == size;
}

TRetrieval PlanRetrieval(const TSeriesReading& stored, uint64_t size) {
    TRetrieval r;
    r.pixels = stored.pixels;
    r.images = stored.images;
    r.dropsLeadingImage = stored.dropsLeadingImage;
    r.values = size;
    if (r.pixels >= 0 && r.images >= 0) {
        const auto p = static_cast<uint64_t>(r.pixels);
        if (ReadsAsSummedAccumulation(stored)) {
            r.values = size * static_cast<uint64_t>(r.images);
        } else if (r.dropsLeadingImage) {
            r.values = size + p;
        }
    }
    return r;
}

uint32_t FetchImages(Micro& micro, int32_t* destination, const TRetrieval& r) {
    for (int64_t i = 1; i <= r.images; ++i) {
        auto* const to =
            reinterpret_cast<uint32_t*>(destination + static_cast<std::size_t>((i - 1) * r.pixels));
        const uint32_t code = micro.GetAcquiredImage(to, static_cast<int32_t>(i));
        if (code != kResultSuccess) {
            return code;
        }
    }
    return kResultSuccess;
}

// The spike filter sees the images the caller gets: after the dropped leading image.
void FilterSpikes(const TSeriesReading& stored, int32_t* destination, const TRetrieval& r,
                  uint64_t size) {
    const int64_t lead = r.dropsLeadingImage ? r.pixels : 0;
    const int64_t images = stored.spikeSeries ? r.images - (r.dropsLeadingImage ? 1 : 0) : 1;
    const std::span<int32_t> data(destination + lead, static_cast<std::size_t>(size));
    RemoveSpikes(
        data, SpikeFilterLayoutOf(stored.regions, stored.readoutMode, static_cast<int32_t>(images)),
        SpikeFilterParameters());
}

// An accumulation acquired as a series gets its own settings back once: acquisition mode 2 with
// the series length as its number of accumulations, one image.
void RestoreAccumulation(TAcqData& s) {
    if (gSlotSavedAcquisitionMode[CurrentSlotIndex()].load() != 2) {
        return;
    }
    s.mode = 2;
    s.no_of_accumulations = s.number_in_series;
    s.accumulate_cycle_time = s.kinetic_cycle_time;
    s.mUserTimes.Accumulation = s.kinetic_cycle_time;
    s.number_in_series = 1;
    gSlotSavedAcquisitionMode[CurrentSlotIndex()].store(0);
    RebuildReadoutRegions();
}

// Before any series was stored, a request of the prepared series' size finds no image in the
// acquisition memory; any other size, or nothing prepared, is refused as a size.
uint32_t RetrieveBeforeAnySeries(const Micro& micro, uint64_t size) {
    const TSeriesReading prepared = micro.GetPreparedImage().reading;
    return SizeMatches(prepared, size) ? kNoImage : kResultParameter2Invalid;
}

// The request is checked against the series the head controller stores, as it was prepared
// when its store was made: the settings since (a timings query's readout regions, another
// series length) do not change what reads it.
uint32_t Retrieve(TAcqData& s, Micro& micro, int32_t* array, uint64_t size) {
    const Micro::TStoredSeries* const series = micro.GetStoredSeries();
    if (series == nullptr) {
        return RetrieveBeforeAnySeries(micro, size);
    }
    const TSeriesReading& stored = series->prepared.reading;
    if (!SizeMatches(stored, size)) {
        return kResultParameter2Invalid;
    }
    const TRetrieval r = PlanRetrieval(stored, size);
    if (!series->imagesHeld) {
        return kNoImage;
    }
    int32_t* destination = array;
    std::unique_ptr<int32_t[]> scratch;
    if (r.values != size) {
        try {
            scratch = std::make_unique_for_overwrite<int32_t[]>(std::bit_ceil(r.values));
        } catch (const std::bad_alloc&) {
            return kAllocationFailed;
        } catch (const std::length_error&) {
            return kAllocationFailed;
        }
        destination = scratch.get();
    }
    const uint32_t fetched = FetchImages(micro, destination, r);
    if (fetched != kResultSuccess) {
        return fetched;
    }
    const int32_t filter = GetFilterMode();
    if (filter == 1) {
        FilterSpikes(stored, destination, r, size);
    }
    // The stored series without its leading image: never more than was fetched.
    const int64_t lead = r.dropsLeadingImage ? 1 : 0;
    int64_t images = r.images - lead;
    if (filter == 2) {
        const bool summed = ReadsAsSummedAccumulation(stored);
        RemoveSeriesOutliers(std::span<int32_t>(destination, static_cast<std::size_t>(r.values)),
                             static_cast<std::size_t>(r.pixels), static_cast<std::size_t>(r.images),
                             summed);
        if (summed) {
            RestoreAccumulation(s);
            images = 1;
        }
    }
    if (destination != array) {
        const auto count = std::min<uint64_t>(
            static_cast<uint64_t>(std::max<int64_t>(images, 0)) * static_cast<uint64_t>(r.pixels),
            size);
        std::copy_n(destination + lead * r.pixels, static_cast<std::size_t>(count), array);
    }
    return kResultSuccess;
}

}  // namespace

unsigned int GetAcquiredData(int32_t* array, unsigned long size) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: array[%p ]  size[ %lu ]\n", static_cast<void*>(array), size);
        if (call.RequireSlotSetUp() && call.RequireNotAcquiring() && RequireNotDeviceOnly(call) &&
            call.RequireParameter(1, array != nullptr) && call.RequireSlotRecords()) {
            call.LockSDK();
            TAcqData& settings = *CurrentAcqData();
            Micro& micro = *CurrentMicro();
            // Before anything was prepared (no readout regions and no stored series) there is
            // nothing to read; a new acquisition mode since a series was stored leaves it readable.
            if (RequireCheck(call,
                             micro.GetStoredSeries() != nullptr || !settings.sub_images.empty(),
                             kResultNotInitialised)) {
                call.SetResult(Retrieve(settings, micro, array, size));
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
