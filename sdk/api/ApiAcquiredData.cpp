// GetAcquiredData: the images of the current camera's last acquisition as signed 32-bit values,
// images one after another, noise-filtered on request. The mode-9 series of heads without the
// Vexa flag loses its extra leading image here, and an accumulation that filter mode 2 acquired
// as a series comes back as the one summed image with its settings restored.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <new>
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

// The images of the stored acquisition mode.
int64_t ImagesOf(const TAcqData& s) {
    switch (s.mode) {
        case 3:
        case 9:
            return s.number_in_series;
        case 6:
            return s.TimeScanAcqMode == 1 ? s.number_in_series : 1;
        case 4:
            return s.FKTracks;
        default:
            return 1;
    }
}

// What one call works with: p pixels per image, n images fetched, e values fetched, and whether
// a leading image is dropped (mode 9 without the Vexa flag).
struct TRetrieval {
    int64_t pixels = 0;
    int64_t images = 0;
    uint64_t values = 0;
    bool dropsLeadingImage = false;
};

bool IsConvertedAccumulation() {
    return GetFilterMode() == 2 && gSlotSavedAcquisitionMode[CurrentSlotIndex()].load() == 2;
}

// The size the caller gives must match the prepared acquisition: one image of a converted
// accumulation, else every image (fast kinetics: the prepared frame holds all sub-images).
bool SizeMatches(const TAcqData& s, const TRetrieval& r, uint64_t size) {
    if (r.pixels < 0 || r.images < 0) {
        return false;
    }
    const auto p = static_cast<uint64_t>(r.pixels);
    const auto n = static_cast<uint64_t>(r.images);
    if (IsConvertedAccumulation()) {
        return size == p;
    }
    const int64_t prepared = gSlotPixelsPerImage[CurrentSlotIndex()].load();
    const int64_t expected = s.mode == 4 ? r.pixels * s.FKTracks : r.pixels;
    return r.values == p * n && expected == prepared;
}

TRetrieval PlanRetrieval(const TAcqData& s, uint64_t size) {
    TRetrieval r;
    r.pixels = PixelsPerImageOf(s).value_or(-1);
    r.images = ImagesOf(s);
    r.dropsLeadingImage = s.mode == 9 && s.bVexa == 0;
    r.values = size;
    if (r.pixels >= 0 && r.images >= 0) {
        const auto p = static_cast<uint64_t>(r.pixels);
        if (IsConvertedAccumulation()) {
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
void FilterSpikes(const TAcqData& s, int32_t* destination, const TRetrieval& r, uint64_t size) {
    const int64_t lead = r.dropsLeadingImage ? r.pixels : 0;
    const bool series = s.mode == 3 || s.mode == 9 || (s.mode == 6 && s.TimeScanAcqMode == 1);
    const int64_t images = series ? r.images - (r.dropsLeadingImage ? 1 : 0) : 1;
    const std::span<int32_t> data(destination + lead, static_cast<std::size_t>(size));
    RemoveSpikes(data, SpikeFilterLayoutOf(s, static_cast<int32_t>(images)),
                 SpikeFilterParameters());
}

// A converted accumulation gets its own settings back: acquisition mode 2 with the series
// length as its number of accumulations, one image.
void RestoreAccumulation(TAcqData& s) {
    s.mode = 2;
    s.no_of_accumulations = s.number_in_series;
    s.accumulate_cycle_time = s.kinetic_cycle_time;
    s.mUserTimes.Accumulation = s.kinetic_cycle_time;
    s.number_in_series = 1;
    gSlotSavedAcquisitionMode[CurrentSlotIndex()].store(0);
    RebuildReadoutRegions();
}

uint32_t Retrieve(TAcqData& s, Micro& micro, int32_t* array, uint64_t size) {
    TRetrieval r = PlanRetrieval(s, size);
    if (!SizeMatches(s, r, size)) {
        return kResultParameter2Invalid;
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
        FilterSpikes(s, destination, r, size);
    }
    int64_t images = r.images;
    if (filter == 2) {
        const bool converted = IsConvertedAccumulation();
        RemoveSeriesOutliers(std::span<int32_t>(destination, static_cast<std::size_t>(r.values)),
                             static_cast<std::size_t>(r.pixels), static_cast<std::size_t>(r.images),
                             converted);
        if (converted) {
            RestoreAccumulation(s);
            images = 1;
        }
    }
    // The series the preparation set up, without its leading image: never more than was
    // fetched, whatever SetNumberKinetics has been given since.
    const int64_t lead = r.dropsLeadingImage ? 1 : 0;
    if (s.mode == 9) {
        images = r.images - lead;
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
            call.RequireParameter(1, array != nullptr) && call.RequireSlotRecords() &&
            RequireCheck(call, !CurrentAcqData()->sub_images.empty(), kResultNotInitialised)) {
            call.LockSDK();
            call.SetResult(Retrieve(*CurrentAcqData(), *CurrentMicro(), array, size));
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
