// SaveAsBmp: the images of the current camera's last acquisition as 8-bit palette bitmaps, one
// file per image, with the picture geometry of the first readout region.
#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/BmpImageWriter.h"
#include "api/BmpPalette.h"
#include "api/CameraSlots.h"
#include "api/ImageInformation.h"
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

// Whether the series the settings describe is no larger than the series the acquisition memory
// stores: settings changed since (a series length of 2^31 - 1, queried or not) must not size the
// work. A settings record the image information refuses is left to it.
bool FitsLastAcquisition(const TAcqData& settings, const Micro& micro) {
    const Micro::TStoredSeries* const series = micro.GetStoredSeries();
    if (series == nullptr) {
        return false;
    }
    const TAcquisitionPlan& stored = series->prepared.plan;
    const uint64_t acquired =
        uint64_t{stored.numberOfImages} * (uint64_t{stored.imagePixels} + stored.extraRowPixels);
    try {
        return SeriesValuesOf(static_cast<uint16_t>(settings.store_type)) <= acquired;
    } catch (const std::invalid_argument&) {
        return true;
    }
}

// The record of the current acquisition, or the code that stops the call.
struct TSeriesRecord {
    std::unique_ptr<TInstaImage> image;
    uint32_t failure = kResultSuccess;
};

TSeriesRecord DescribeSeries(const TAcqData& settings) {
    try {
        TSeriesRecord record{
            CreateImageInformation(static_cast<uint16_t>(settings.store_type), true)};
        FillImageInformation(*record.image);
        return record;
    } catch (const std::bad_alloc&) {
        return {nullptr, kResultAllocationFailed};
    } catch (const std::invalid_argument&) {
        return {nullptr, kResultNotInitialised};
    }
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
        const TAcqData& settings = *CurrentAcqData();
        const TPictureSize picture = settings.sub_images.empty()
                                         ? TPictureSize{}
                                         : PictureSizeOf(settings.sub_images.front());
        if (!RequireCheck(call, !picture.IsEmpty(), kResultNotInitialised)) {
            return finish();
        }
        if (!RequireCheck(call, FitsLastAcquisition(settings, *CurrentMicro()),
                          kResultSizeMismatch)) {
            return finish();
        }
        const TBmpPalette colours = TBmpPalette::FromFile(palette);

        const TSeriesRecord record = DescribeSeries(settings);
        if (!RequireCheck(call, record.image != nullptr, record.failure)) {
            return finish();
        }
        const uint64_t perImage = ValuesPerImage(*record.image);
        const uint32_t images = record.image->GetNumberOfFrames();
        const uint64_t pictureValues = uint64_t{picture.width} * picture.height;
        if (!RequireCheck(call, pictureValues <= perImage, kResultSizeMismatch)) {
            return finish();
        }
        std::vector<int32_t> series;
        try {
            series.resize(ValuesPerSeries(*record.image));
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
            const std::string name = BmpSeriesFileName(path, image, images);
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
