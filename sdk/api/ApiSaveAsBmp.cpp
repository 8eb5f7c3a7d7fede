// SaveAsBmp: the images of the current camera's last acquisition as 8-bit palette bitmaps, one
// file per image, in the picture geometry of the first readout region the series was prepared
// with.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/BmpImageWriter.h"
#include "api/BmpPalette.h"
#include "api/CameraSlots.h"
#include "api/ImageSize.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint32_t kResultAllocationFailed = 20010;
constexpr uint32_t kResultSizeMismatch = 20067;
// A bitmap the disk would not take whole (full, read-only): no code of its own, the general one.
constexpr uint32_t kResultWriteFailed = kResultError;

// Binned width and height of the first readout region; 0 x 0 for a region the picture cannot
// be drawn from (binning below 1, no binned row or column).
struct TPictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool IsEmpty() const { return width == 0 || height == 0; }
};

TPictureSize PictureSizeOf(const TTrackArea& region) {
    if (region.horizontal_bin < 1 || region.vertical_bin < 1) {
        return {};
    }
    const int64_t width = (int64_t{region.right} - region.left + 1) / region.horizontal_bin;
    const int64_t height = (int64_t{region.top} - region.bottom + 1) / region.vertical_bin;
    if (width < 1 || height < 1 || width > UINT32_MAX || height > UINT32_MAX) {
        return {};
    }
    return TPictureSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// The picture of the series the acquisition memory stores, as its preparation shaped it: the
// first of its readout regions, the images the data call gives of it and the values of each.
// Settings made since (another image of as many pixels, a series length of 2^31 - 1, a new
// acquisition mode) neither shape nor size it: old pixels are never drawn in a new shape.
struct TStoredPictures {
    TPictureSize picture;
    std::optional<TDeliveredSeries> delivered;
};

// Before any series was stored the settings' first region stands for the picture, so that a
// region the picture cannot be drawn from is refused as such.
TStoredPictures StoredPicturesOf(const Micro::TStoredSeries* series, const TAcqData& settings) {
    const std::vector<TTrackArea>& regions =
        series != nullptr ? series->prepared.reading.regions : settings.sub_images;
    TStoredPictures pictures;
    pictures.picture = regions.empty() ? TPictureSize{} : PictureSizeOf(regions.front());
    if (series != nullptr) {
        pictures.delivered = DeliveredSeriesOf(series->prepared.reading);
    }
    return pictures;
}

// ymin = ymax = 0: the range of the first image's values.
TBmpDisplayRange RangeFor(int32_t ymin, int32_t ymax, std::span<const int32_t> firstImage) {
    if (ymin == 0 && ymax == 0 && !firstImage.empty()) {
        const auto [lowest, highest] = std::minmax_element(firstImage.begin(), firstImage.end());
        return TBmpDisplayRange(*lowest, *highest);
    }
    return TBmpDisplayRange(ymin, ymax);
}

}  // namespace

unsigned int SaveAsBmp(const char* path, const char* palette, int ymin, int ymax) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: path[ %s ]  palette[%p ]  ymin[ %ld ]  ymax[ %ld ]\n",
                    path != nullptr ? path : "", static_cast<const void*>(palette), long{ymin},
                    long{ymax});
        const auto finish = [&] { return call.Finish("Result: ui ret[ %u ]\n", call.GetResult()); };
        if (!call.RequireSlotSetUp() || !call.RequireNotAcquiring() ||
            !RequireNotDeviceOnly(call) || !call.RequireParameter(1, path != nullptr) ||
            !call.RequireParameter(2, palette != nullptr) || !call.RequireSlotRecords()) {
            return finish();
        }
        const TStoredPictures stored =
            StoredPicturesOf(CurrentMicro()->GetStoredSeries(), *CurrentAcqData());
        const TPictureSize picture = stored.picture;
        if (!RequireCheck(call, !picture.IsEmpty(), kResultNotInitialised) ||
            !RequireCheck(call, stored.delivered.has_value(), kResultSizeMismatch)) {
            return finish();
        }
        const TBmpPalette colours = TBmpPalette::FromFile(palette);

        const uint64_t perImage = stored.delivered->pixels;
        const uint64_t images = stored.delivered->images;
        const uint64_t pictureValues = uint64_t{picture.width} * picture.height;
        if (!RequireCheck(
                call, pictureValues <= perImage && images <= std::numeric_limits<uint32_t>::max(),
                kResultSizeMismatch)) {
            return finish();
        }
        std::vector<int32_t> series;
        try {
            series.resize(stored.delivered->Values());
        } catch (const std::exception&) {
            call.Fail(kResultAllocationFailed);
            return finish();
        }
        // The whole series as the data call delivers it (filters, accumulation restore and
        // size checks included); its refusal is this call's result.
        const uint32_t fetched = GetAcquiredData(series.data(), series.size());
        if (!RequireCheck(call, fetched == kResultSuccess, fetched)) {
            return finish();
        }

        const std::span<const int32_t> values(series);
        const TBmpDisplayRange range =
            RangeFor(ymin, ymax, values.first(std::min<uint64_t>(perImage, values.size())));
        const TBmpImageWriter writer(picture.width, picture.height, colours, range);
        for (uint32_t image = 0; image < images; ++image) {
            const std::string name = BmpSeriesFileName(path, image, static_cast<uint32_t>(images));
            const TBmpWriteResult written =
                writer.Write(name, values.subspan(image * perImage, perImage));
            if (written != TBmpWriteResult::written) {
                call.Fail(written == TBmpWriteResult::notCreated ? kResultParameter1Invalid
                                                                 : kResultWriteFailed);
                break;
            }
        }
        return finish();
    });
}
