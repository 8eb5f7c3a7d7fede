// Spooler controls: the FITS control makes its spooler; the TIFF and SIF controls, narrow form,
// keep what their spooler would be made with and report that no spooler could be made.
#include "files/SpoolerControl.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "files/FitsSpoolerSetup.h"

namespace {

constexpr std::string_view kFitsExtension = ".fits";

// `stem` then `suffix`, the stem cut so that the suffix always fits; terminated.
void FormatFileName(TSpoolFileName& name, const char* stem, std::string_view suffix) {
    const std::string_view text = stem != nullptr ? std::string_view(stem) : std::string_view();
    const std::size_t room = name.size() - 1 - suffix.size();
    const std::size_t kept = std::min(text.size(), room);
    std::copy_n(text.data(), kept, name.data());
    std::copy(suffix.begin(), suffix.end(), name.data() + kept);
    name[kept + suffix.size()] = '\0';
}

}  // namespace

template <typename T>
TTiffSpoolerControl<T>::TTiffSpoolerControl(const char* stem, int32_t imagePixels,
                                            const TAcquisitionSetup& setup, int32_t fileSizeLimitMB,
                                            bool severalImagesPerFile)
    : miImagePixels(imagePixels),
      mAcquisitionSetup(setup),
      mbSeveralImagesPerFile(severalImagesPerFile),
      miFileSizeLimitMB(fileSizeLimitMB) {
    FormatFileName(mFileName, stem, {});
}

template <typename T>
int32_t TTiffSpoolerControl<T>::CreateSpooler() {
    return kCannotOpen;
}

template <typename T>
TSifSpoolerControl<T>::TSifSpoolerControl(const char* stem, int32_t imagePixels,
                                          const TAcquisitionSetup& setup, int32_t fileSizeLimitMB)
    : miImagePixels(imagePixels), miFileSizeLimitMB(fileSizeLimitMB), mAcquisitionSetup(setup) {
    FormatFileName(mFileName, stem, {});
}

template <typename T>
int32_t TSifSpoolerControl<T>::CreateSpooler() {
    return kCannotOpen;
}

template <typename T>
TFitsSpoolerControl<T>::TFitsSpoolerControl(const char* stem, int32_t fitsDataType,
                                            int32_t imagePixels, TAcquisitionSetup setup)
    : miFitsDataType(fitsDataType), miImagePixels(imagePixels), mAcquisitionSetup(setup) {
    FormatFileName(mFileName, stem, kFitsExtension);
}

template <typename T>
int32_t TFitsSpoolerControl<T>::CreateSpooler() {
    if (mSpooler) {
        return 0;
    }
    miPixelDataType = FitsPixelDataTypeOf(miFitsDataType);
    std::unique_ptr<TFitsSpooler<T>> spooler;
    const TFitsSpoolerSetupResult result = CreateFitsSpooler(
        mFileName.data(), miFitsDataType, miImagePixels, mAcquisitionSetup, spooler);
    mSpooler = std::move(spooler);
    return static_cast<int32_t>(result);
}

template class TTiffSpoolerControl<uint16_t>;
template class TTiffSpoolerControl<uint32_t>;
template class TSifSpoolerControl<uint16_t>;
template class TSifSpoolerControl<uint32_t>;
template class TFitsSpoolerControl<uint16_t>;
template class TFitsSpoolerControl<uint32_t>;
