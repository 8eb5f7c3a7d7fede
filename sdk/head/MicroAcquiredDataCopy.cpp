// The copy of one acquired image out of acquisition memory: the image number is mapped to a
// stored image and an offset (fast-kinetics sub-frames, a leading row), the dud columns are
// repaired in place, and the pixels are written as 32- or 16-bit values (16-bit saturating)
// through the orientation copies.
#include <algorithm>
#include <span>
#include <vector>

#include "acquisition/AcqMem.h"
#include "head/DudColumnCorrection.h"
#include "head/ImageOrientation.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/AcqData.h"

namespace {

constexpr uint32_t kNoImage = 20024;
constexpr int32_t k32BitStore = 1;
constexpr int32_t k16BitStore = 2;

void GetStoreImageRange(TAcquisitionMemoryStore<uint32_t>* store, uint32_t& first, uint32_t& last) {
    AcqMemStoreGetImageRange32(store, first, last);
}
void GetStoreImageRange(TAcquisitionMemoryStore<uint16_t>* store, uint32_t& first, uint32_t& last) {
    AcqMemStoreGetImageRange16(store, first, last);
}
uint32_t* GetStoreImage(TAcquisitionMemoryStore<uint32_t>* store, uint32_t index) {
    return AcqMemStoreLockImage32(store, index);
}
uint16_t* GetStoreImage(TAcquisitionMemoryStore<uint16_t>* store, uint32_t index) {
    return AcqMemStoreLockImage16(store, index);
}
void ReleaseStoreImage(TAcquisitionMemoryStore<uint32_t>* store, uint32_t index) {
    AcqMemStoreUnlockImage32(store, index);
}
void ReleaseStoreImage(TAcquisitionMemoryStore<uint16_t>* store, uint32_t index) {
    AcqMemStoreUnlockImage16(store, index);
}

}  // namespace

// Where image n lies: stored image k (from 1), P pixels from offset O, and the rows and columns
// the orientation sees (a single row when the pixels are no whole number of rows).
struct TImageSlice {
    uint32_t stored = 0;
    uint32_t pixels = 0;
    uint64_t offset = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// How the fetch turns and mirrors the image: a turn first (into a scratch image when a mirror
// follows), then the mirror.
struct TImageOrientation {
    int32_t rotation = 0;
    int32_t flipX = 0;
    int32_t flipY = 0;
};

namespace {

template <typename Out, typename In>
void OrientInto(Out* output, const In* pixels, const TImageSlice& slice,
                const TImageOrientation& orientation) {
    const bool turn = orientation.rotation == 1 || orientation.rotation == 2;
    const bool mirror = orientation.flipX == 1 || orientation.flipY == 1;
    if (!turn) {
        FlipImage(output, pixels, slice.width, slice.height, orientation.flipX, orientation.flipY);
        return;
    }
    if (!mirror) {
        RotateImage(output, pixels, slice.width, slice.height, orientation.rotation);
        return;
    }
    std::vector<Out> turned(slice.pixels);
    RotateImage(turned.data(), pixels, slice.width, slice.height, orientation.rotation);
    FlipImage(output, turned.data(), slice.height, slice.width, orientation.flipX,
              orientation.flipY);
}

}  // namespace

// The slice is bounded by the image size of the store itself, not by the plan: a preparation may
// have planned larger images than the store that holds the last acquisition's.
template <typename Store, typename Out>
uint32_t CopyFromStore(Store* store, Out* output, const TImageSlice& slice,
                       const TDudColumnState& state, std::span<const int32_t> duds,
                       const TTrackArea& area, int32_t detectorWidth,
                       const TImageOrientation& orientation) {
    if (store == nullptr) {
        return kNoImage;
    }
    uint32_t first = 0;
    uint32_t last = 0;
    GetStoreImageRange(store, first, last);
    if (slice.stored < first || slice.stored > last) {
        return kNoImage;
    }
    if (slice.offset + slice.pixels > store->GetImageSize()) {
        return kNoImage;
    }
    const uint32_t index = slice.stored - 1;
    auto* const image = GetStoreImage(store, index);
    if (image == nullptr) {
        // The store holds the number but could not give the image: the caller sees zeros and
        // learns that they are not data.
        std::fill_n(output, slice.pixels, Out{0});
        return kNoImage;
    }
    const std::span pixels(image + slice.offset, slice.pixels);
    CorrectDudColumns(state, pixels, duds, area, detectorWidth);
    OrientInto(output, pixels.data(), slice, orientation);
    ReleaseStoreImage(store, index);
    return IHeadController::kSuccess;
}

// The images are read by the plan and layout their store was made for: a preparation or timings
// query since may have planned other images.
template <typename T>
uint32_t Micro::CopyAcquiredImage(T* output, int32_t image) {
    if (image < 1 || output == nullptr || !mStoredSeries || !mStoredSeries->imagesHeld) {
        return kNoImage;
    }
    // The series is read as it was prepared: its layout and its dud columns.
    const TPreparedImage& series = mStoredSeries->prepared;
    const TAcquisitionPlan& plan = series.plan;
    const TImageLayout& layout = series.layout;
    TImageSlice slice{static_cast<uint32_t>(image), plan.imagePixels, 0};
    if (layout.leadingRow && layout.readMode == 4) {
        slice.offset = static_cast<uint64_t>(std::max(layout.imageWidth, 0));
    }
    if (plan.acquisitionMode == 4 && !IsHeadFrameParameterSet()) {
        if (layout.fkSubFrames < 1 || layout.fkSubFrames < image) {
            return kNoImage;
        }
        slice.stored = 1;
        slice.pixels /= static_cast<uint32_t>(layout.fkSubFrames);
        slice.offset += uint64_t{static_cast<uint32_t>(image) - 1} * slice.pixels;
    }
    if (!mp_acqMem) {
        return kNoImage;
    }
    const bool wholeRows =
        layout.imageWidth > 0 && slice.pixels % static_cast<uint32_t>(layout.imageWidth) == 0;
    slice.width = wholeRows ? layout.imageWidth : static_cast<int32_t>(slice.pixels);
    slice.height = slice.width > 0 ? static_cast<int32_t>(slice.pixels / slice.width) : 0;
    // No setting of this system turns or mirrors the fetched image: the copy is straight.
    constexpr TImageOrientation orientation{};
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TAcqData* const settings =
        tables != nullptr ? tables->GetSettings(miCameraIndex) : nullptr;
    const int32_t detectorWidth = settings != nullptr ? settings->no_horizontal_pixels : 0;
    switch (mp_acqMem->GetStoreType()) {
        case k32BitStore: {
            auto* const handle = mp_acqMem->GetStore32Handle();
            return CopyFromStore(handle != nullptr ? handle->mp_store : nullptr, output, slice,
                                 series.dudColumnState, series.dudColumns, layout.imageArea,
                                 detectorWidth, orientation);
        }
        case k16BitStore: {
            auto* const handle = mp_acqMem->GetStore16Handle();
            return CopyFromStore(handle != nullptr ? handle->mp_store : nullptr, output, slice,
                                 series.dudColumnState, series.dudColumns, layout.imageArea,
                                 detectorWidth, orientation);
        }
        default:
            return kNoImage;
    }
}

uint32_t Micro::GetAcquiredImage(uint32_t* output, int32_t image) {
    return CopyAcquiredImage(output, image);
}

uint32_t Micro::GetAcquiredImage16(uint16_t* output, int32_t image) {
    return CopyAcquiredImage(output, image);
}
