// The filter decorator: a store in front of another store that processes each completed image in
// place in its circular-buffer slot (spurious-noise removal, averaging, count conversion) before
// the wrapped store takes it in. Everything else passes to the wrapped store.
#pragma once

#include <cstdint>

#include "acquisition/AcqMemConfig.h"
#include "acquisition/AcquisitionMemoryStore.h"
#include "acquisition/ImageFilters.h"
#include "acquisition/SpuriousNoiseFilter.h"

template <typename T>
class TFilterDecorator final : public TAcquisitionMemoryStore<T> {
public:
    static constexpr int32_t kRecursiveAveraging = 5;
    static constexpr int32_t kFrameAveraging = 6;
    static constexpr int32_t kImageReadMode = 4;

    // `store` (not owned) outlives the decorator; the configuration is copied once.
    // `framesPerImage` is the circular buffer's (0 acts as 1): an image is complete with its
    // last frame, whatever number of accumulations the configuration last recorded, and the
    // count conversion takes one baseline per frame summed into it.
    TFilterDecorator(TAcquisitionMemoryStore<T>* store, const TAcqMemConfig& config,
                     uint32_t framesPerImage);
    TFilterDecorator(const TFilterDecorator&) = delete;
    TFilterDecorator& operator=(const TFilterDecorator&) = delete;

    // An image is processed once, on the announcement of its last frame; earlier announcements
    // pass unchanged. Processing stays inside the wrapped store's image size.
    void ImageAvailable(uint32_t image, uint32_t parImage, T* data) override;
    void ImageLost(uint32_t image, uint32_t parImage) override {
        mp_store->ImageLost(image, parImage);
    }
    bool ReadImage(uint32_t image, T* destination) override {
        return mp_store->ReadImage(image, destination);
    }
    // Resets the wrapped store; a running average starts again with the next image.
    void Reset() override;
    bool IsValid() override { return mp_store->IsValid(); }
    T* LockImage(uint32_t image) override { return mp_store->LockImage(image); }
    void UnlockImage(uint32_t image) override { mp_store->UnlockImage(image); }
    uint32_t GetImageSize() override { return mp_store->GetImageSize(); }
    uint32_t GetCapacity() override { return mp_store->GetCapacity(); }
    void GetImageRange(uint32_t& first, uint32_t& last) override {
        mp_store->GetImageRange(first, last);
    }

private:
    void Process(T* pixels);

    TAcquisitionMemoryStore<T>* mp_store;
    TSpuriousNoiseFilter<T> mNoiseFilter;
    TRecursiveAveragingFilter<T> mRecursiveAveraging;
    TFrameAveragingFilter<T> mFrameAveraging;
    typename TCountConvertFilter<T>::Settings mCountConvert;
    int32_t miNoiseFilterMode;
    int32_t miAveragingFilterMode;
    // Frames per image of the circular buffer.
    uint32_t miFramesPerImage;
    int32_t miImageWidth;
    int32_t miImageHeight;
    int32_t miReadMode;
    int32_t miBaseline;
    float mNoiseThreshold;
    // Pixels the averaging and conversion cover: width x height within the image.
    uint32_t miPixelCount;
    // The spatial filter needs the whole width x height image.
    bool mbImageHoldsArea;
};

extern template class TFilterDecorator<uint16_t>;
extern template class TFilterDecorator<uint32_t>;
