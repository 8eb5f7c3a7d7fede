// Construction, destruction and the small accessors of the acquisition settings record. The
// record's checks and derived lists live beside it in files of their own.
#include "settings/AcqData.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "settings/FillArray.h"

namespace {

// Default folder of saved acquisitions: "data" below the current directory (just "data" when
// the current directory cannot be read).
std::string DefaultAcquisitionFolder() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return (current / "data").string();
}

// Copies text into a fixed field, cut to the field's size less one and always terminated.
// Returns false when the text had to be cut.
template <std::size_t Size>
bool CopyIntoField(char (&field)[Size], std::string_view text) {
    const std::size_t length = std::min(text.size(), Size - 1);
    std::copy_n(text.data(), length, field);
    std::fill(field + length, field + Size, '\0');
    return length == text.size();
}

template <typename Strategy>
bool Replace(std::unique_ptr<Strategy>& held, std::unique_ptr<Strategy> replacement) {
    held = std::move(replacement);
    return held == nullptr;
}

}  // namespace

TAcqData::TAcqData() : pathToAcqFiles(DefaultAcquisitionFolder()) {
    FillArray(SpeedRegisterTable, 8);
    FillArray(mEMGainCoefficients, -1.0f);
    FillArray(mPreAmpGain, 1.0f);

    // Values that follow from the detector size.
    center_row = no_vertical_pixels / 2;
    FullImageVEnd = no_vertical_pixels;
    FullImageHEnd = no_horizontal_pixels;
    MultiTrackHEnd = no_horizontal_pixels;
    mReadMode6Tracks.mRightColumn = no_horizontal_pixels;
    mInitialRightDummyPixels = right_dummy_pixels;
    mInitialLeftDummyPixels = left_dummy_pixels;
    mInitialTopDummyPixels = top_dummy_pixels;
    mInitialBottomDummyPixels = bottom_dummy_pixels;
    mInitialDetectorWidth = no_horizontal_pixels;
    mInitialDetectorHeight = no_vertical_pixels;
    mRealDetectorWidth = no_horizontal_pixels;
    mRealDetectorHeight = no_vertical_pixels;
    vertical_horizontal_time = data_v_shift_speed;

    // The settings' own shutter defaults differ from those of a bare shutter record.
    shutter.opening_time = 0.01f;
    shutter.closing_time = 0.01f;
    shutter.type = 1;
    shutter.ext_type = 1;
    shutter.custom_bg_mode = 3;
    shutter.secondary_mode = 0;
    shutter.SetMode(3);
    shutter.ext_mode = 3;
    shutter.freqLimit = 0.0f;
}

TAcqData::~TAcqData() {
    // The port converter writes the geometry it changed back into this record's fields and
    // regions, so it goes while they all still exist; then the strategies in their usual order.
    mPortConverter.reset();
    mCCDVoltageAdjust.reset();
    mCountConvert.reset();
    mNoiseFilter.reset();
    mPhotonCounting.reset();
}

std::unique_ptr<TAcqData> TAcqData::CopyValues() const {
    auto copy = std::unique_ptr<TAcqData>(new TAcqData(*this));
    // The port converter's snapshot points at the copy's own regions.
    copy->mConvertPortData.subImages = copy->sub_images.empty() ? nullptr : copy->sub_images.data();
    return copy;
}

bool TAcqData::SetIniFileName(std::string_view path) {
    return CopyIntoField(mIniFileName, path);
}

bool TAcqData::SetCountConvert(std::unique_ptr<TCountConvert> countConvert) {
    return Replace(mCountConvert, std::move(countConvert));
}

bool TAcqData::SetPhotonCounting(std::unique_ptr<TPhotonCounting> photonCounting) {
    return Replace(mPhotonCounting, std::move(photonCounting));
}

bool TAcqData::SetNoiseFilter(std::unique_ptr<TNoiseFilter> noiseFilter) {
    return Replace(mNoiseFilter, std::move(noiseFilter));
}

bool TAcqData::HeadNameContains(std::string_view part) const {
    const std::string_view name(szHead, strnlen(szHead, sizeof(szHead)));
    return name.find(part) != std::string_view::npos;
}
