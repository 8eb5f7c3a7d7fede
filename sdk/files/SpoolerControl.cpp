// Spooler controls: the series file names, the making of each format's spooler and the wait for
// a whole series.
#include "files/SpoolerControl.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "files/FitsSpoolerSetup.h"
#include "util/Clock.h"
#include "util/Log.h"

namespace {

// Builds the file name for a series, makes the spooler of the chosen format and waits for its
// images to be counted. Each constructor cuts the stem into a fixed buffer, and CreateSpooler then
// passes that buffer on. TIFF and SIF spoolers are made through StartedSpooler, FITS ones through
// CreateFitsSpooler. WaitUntilWritten is shared and sees the spooler through GetSpooler, so it has
// something to wait for only after a successful CreateSpooler.
constexpr std::string_view kFitsExtension = ".fits";
constexpr uint32_t kWaitPollMs = 5;

// A zero or negative length becomes 0, for which WaitUntilWritten returns at once. A plain cast
// would turn -1 into 4294967295 images to wait for.
uint32_t SeriesLengthOf(const TAcquisitionSetup& setup) {
    return setup.mSeriesLength > 0 ? static_cast<uint32_t>(setup.mSeriesLength) : 0;
}

// Makes, starts and checks a spooler; null, logged, when it could not be made or its first file
// could not be created.
template <typename Spooler, typename... Arguments>
std::unique_ptr<Spooler> StartedSpooler(const char* fileName, Arguments&&... arguments) {
    // The constructor may throw, as the SIF spooler does for a set-up without pixels. Exceptions
    // derived from std::exception end here as a log entry and a null result.
    try {
        auto spooler = std::make_unique<Spooler>(fileName, std::forward<Arguments>(arguments)...);
        // Reset creates the first file but returns nothing, so success has to be asked for with
        // IsFileOpen. When that fails, the spooler is destroyed on leaving the block.
        spooler->Reset();
        if (spooler->IsFileOpen()) {
            return spooler;
        }
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "Spooling: the first file of " << fileName << " could not be created";
        }
    } catch (const std::exception& error) {
        if (OrvelLog::Record record{OrvelLog::Severity::error}) {
            record << "Spooling to " << fileName << " refused: " << error.what();
        }
    }
    return nullptr;
}

// `stem` then `suffix`, the stem cut so that the suffix always fits; terminated.
void FormatFileName(TSpoolFileName& name, const char* stem, std::string_view suffix) {
    // A null stem counts as empty, which leaves the suffix alone as the name.
    const std::string_view text = stem != nullptr ? std::string_view(stem) : std::string_view();
    // One place is kept for the terminator. With ".fits" the room is 260 - 1 - 5 = 254, so a stem
    // of 300 characters is cut to 254 and the name fills the buffer exactly. The suffix must not
    // exceed 259 characters, or this unsigned subtraction wraps.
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
    // With no suffix, up to 259 characters of the stem are kept.
    FormatFileName(mFileName, stem, {});
}

template <typename T>
void TSpoolerControl<T>::WaitUntilWritten() {
    TLegacySpooler<T>* const spooler = GetSpooler();
    if (spooler == nullptr) {
        return;
    }
    // Either condition ends the wait: the count reaching the series length, or the series ending
    // early. A SIF spooler also counts images it could not write, so these do not hold up the
    // loop. The FITS control keeps the default HasSeriesEnded, which is false, so there the count
    // alone decides. There is no time limit.
    while (spooler->GetNumberOfImages() < GetSeriesLength() && !HasSeriesEnded()) {
        OrvelUtility::SdkClock::Sleep(kWaitPollMs);
    }
}

template <typename T>
int32_t TTiffSpoolerControl<T>::CreateSpooler() {
    // A second call keeps the running spooler; making another would start the series again over
    // its first file.
    if (mp_spooler) {
        return 0;
    }
    // A failed attempt leaves the pointer null, so a later call tries again.
    mp_spooler = StartedSpooler<TTiffSpooler<T>>(mFileName.data(), mAcquisitionSetup,
                                                 miFileSizeLimitMB, mbSeveralImagesPerFile);
    return mp_spooler ? 0 : kCannotOpen;
}

template <typename T>
uint32_t TTiffSpoolerControl<T>::GetSeriesLength() const {
    return SeriesLengthOf(mAcquisitionSetup);
}

template <typename T>
TSifSpoolerControl<T>::TSifSpoolerControl(const char* stem, int32_t imagePixels,
                                          const TAcquisitionSetup& setup, int32_t fileSizeLimitMB)
    : miImagePixels(imagePixels), miFileSizeLimitMB(fileSizeLimitMB), mAcquisitionSetup(setup) {
    FormatFileName(mFileName, stem, {});
}

template <typename T>
int32_t TSifSpoolerControl<T>::CreateSpooler() {
    if (mp_spooler) {
        return 0;
    }
    mp_spooler =
        StartedSpooler<TSifSpooler<T>>(mFileName.data(), mAcquisitionSetup, miFileSizeLimitMB);
    return mp_spooler ? 0 : kCannotOpen;
}

template <typename T>
uint32_t TSifSpoolerControl<T>::GetSeriesLength() const {
    return SeriesLengthOf(mAcquisitionSetup);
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
    // Set before the spooler is made, so GetPixelDataType gives the chosen code even if the
    // creation then fails.
    miPixelDataType = FitsPixelDataTypeOf(miFitsDataType);
    // CreateFitsSpooler fills a pointer to the concrete type, and a reference to it cannot bind to
    // mSpooler, which holds the base type. The move below converts it.
    std::unique_ptr<TFitsSpooler<T>> spooler;
    const TFitsSpoolerSetupResult result = CreateFitsSpooler(
        mFileName.data(), miFitsDataType, miImagePixels, mAcquisitionSetup, spooler);
    mSpooler = std::move(spooler);
    // The enumerators' values are themselves the return codes, so they have to stay in step with
    // the 0, 1 and 2 promised in the class and with kNoWriterRecord.
    return static_cast<int32_t>(result);
}

template <typename T>
uint32_t TFitsSpoolerControl<T>::GetSeriesLength() const {
    return SeriesLengthOf(mAcquisitionSetup);
}

// The base class is instantiated too, since the body of WaitUntilWritten is here and the header
// declares these templates extern. A further pixel type needs a line for each of the four
// templates.
template class TSpoolerControl<uint16_t>;
template class TSpoolerControl<uint32_t>;
template class TTiffSpoolerControl<uint16_t>;
template class TTiffSpoolerControl<uint32_t>;
template class TSifSpoolerControl<uint16_t>;
template class TSifSpoolerControl<uint32_t>;
template class TFitsSpoolerControl<uint16_t>;
template class TFitsSpoolerControl<uint32_t>;
