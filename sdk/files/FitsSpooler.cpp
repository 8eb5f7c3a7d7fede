// The FITS spooler over the FITS writer's entry points.
#include "files/FitsSpooler.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "acquisition/PixelRange.h"
#include "files/FitsWriter.h"
#include "util/SafeString.h"
#include "util/SystemTime.h"

namespace {

// Takes acquired images one at a time, converts them where needed and hands them to the FITS
// writer, moving from file to file as the image index grows. File number and frame position are
// both computed from the index, not from a running count. Opening, writing, finishing and
// resetting run under one lock, while the count of written images is atomic so that queries need
// not wait for a disk write. Finish gives the record back, and after it nothing more can be
// written.
constexpr int32_t kUnsigned16 = 0;
constexpr int32_t kUnsigned32 = 1;
constexpr int32_t kSigned16 = 2;
constexpr int32_t kSigned32 = 3;
constexpr int32_t kFastKinetics = 4;
constexpr std::size_t kStemOutSize = 256;

// Any type outside the two 16-bit ones takes 4 bytes, which also covers the float that Convert
// falls back to.
std::size_t BytesPerPixel(int32_t pixelType) {
    return pixelType == kUnsigned16 || pixelType == kSigned16 ? 2 : 4;
}

// Narrowing saturates (70000 as 16-bit unsigned is 65535), never wraps.
template <typename To, typename From>
void ConvertPixels(const From* source, uint32_t count, std::byte* buffer) {
    To* const target = reinterpret_cast<To*>(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        if constexpr (std::is_floating_point_v<To>) {
            // A float holds whole numbers exactly only up to 16777216, so larger 32-bit counts may
            // be rounded: 16777217 becomes 16777216.
            target[i] = static_cast<To>(source[i]);
        } else {
            // 64 bits hold every uint16_t and uint32_t value, so the clamp sees the true count:
            // 40000 as 16-bit signed gives 32767.
            target[i] = ClampedPixel<To>(static_cast<int64_t>(source[i]));
        }
    }
}

// Seconds since 1970 of the SDK's wall clock (UTC), so the DATE card is the UTC time whatever
// the machine's time zone.
int32_t CurrentTimeT() {
    TSystemTime now;
    GetCurrentSystemTime(&now);
    std::tm broken = BrokenDownTimeOf(now);
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return static_cast<int32_t>(timegm(&broken));
}

}  // namespace

template <typename T>
TFitsSpooler<T>::TFitsSpooler(TFitsWriterRecord* record, uint32_t imageSize, const char* name,
                              int32_t pixelType, int32_t framesPerFile, int32_t dataType)
    : mRecord(record),
      mImageSize(imageSize),
      mPixelType(pixelType),
      mFramesPerFile(framesPerFile),
      mDataType(dataType) {
    // A constructor that throws gets no destructor call, so Finish does not run and the record
    // stays with the caller.
    if (record == nullptr || framesPerFile < 1 || imageSize == 0) {
        throw std::invalid_argument("FITS spooler needs a record, pixels and frames per file");
    }
    // Only the last extension goes: "run.01.fits" gives the stem "run.01". A null name gives an
    // empty stem.
    std::filesystem::path stem(name != nullptr ? name : "");
    stem.replace_extension();
    SafeStrCpy(mFileStem.data(), mFileStem.size(), stem.c_str());
    // One buffer for a full image is allocated up front and reused by each write; the product is
    // formed in size_t so that a large image does not overflow 32 bits.
    mConversionBuffer = std::make_unique_for_overwrite<std::byte[]>(std::size_t{imageSize} *
                                                                    BytesPerPixel(pixelType));
    Reset();
}

template <typename T>
TFitsSpooler<T>::~TFitsSpooler() {
    // Does nothing more to the record if Finish has already run, since that leaves mRecord null.
    Finish();
}

template <typename T>
std::string TFitsSpooler<T>::FileName(uint32_t number) const {
    // The first file has no number: with stem "run", file 1 is "run.fits" and file 3 is
    // "run_X3.fits".
    std::string name = mFileStem.data();
    if (number > 1) {
        name += "_X" + std::to_string(number);
    }
    return name + ".fits";
}

template <typename T>
bool TFitsSpooler<T>::OpenFile(uint32_t number) {
    // The number is kept even when the open fails, so later images of the same file fail at once
    // instead of retrying; the next attempt comes with the next file number. The caller holds
    // mLock.
    mCurrentFile = number;
    mbFileOpen = FitsOpen(mRecord, FileName(number).c_str(), mDataType) == 0;
    return mbFileOpen;
}

template <typename T>
bool TFitsSpooler<T>::OpenFirstFile() {
    const TAutoCriticalSectionLock hold(&mLock);
    if (mRecord == nullptr) {
        return false;
    }
    mbFinished = false;
    return OpenFile(1);
}

// When T already is the file's type the caller's data is returned uncopied. Otherwise the result
// is the shared buffer, valid until the next conversion, and `count` must not exceed mImageSize.
template <typename T>
const void* TFitsSpooler<T>::Convert(const T* data, uint32_t count) {
    std::byte* const buffer = mConversionBuffer.get();
    switch (mPixelType) {
        case kUnsigned16:
            if constexpr (std::is_same_v<T, uint16_t>) {
                return data;
            }
            ConvertPixels<uint16_t>(data, count, buffer);
            break;
        case kUnsigned32:
            if constexpr (std::is_same_v<T, uint32_t>) {
                return data;
            }
            ConvertPixels<uint32_t>(data, count, buffer);
            break;
        case kSigned16:
            ConvertPixels<int16_t>(data, count, buffer);
            break;
        case kSigned32:
            ConvertPixels<int32_t>(data, count, buffer);
            break;
        default:
            ConvertPixels<float>(data, count, buffer);
            break;
    }
    return buffer;
}

// With 100 frames per file, image 250 goes to file 250 / 100 + 1 = 3 as frame 250 % 100 = 50.
template <typename T>
bool TFitsSpooler<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    const TAutoCriticalSectionLock hold(&mLock);
    if (mbFinished) {
        return true;
    }
    if (mRecord == nullptr || data == nullptr || pixels == 0) {
        return false;
    }
    // Image 0 fixes the start time for the whole series, and each file gets it just before it is
    // closed.
    if (index == 0) {
        mStartTime = CurrentTimeT();
        mbStartTimeKnown = true;
    }
    // The file follows from the index, so a lost image never shifts later ones into the
    // previous file.
    const uint32_t file = index / static_cast<uint32_t>(mFramesPerFile) + 1;
    bool previousFileKept = true;
    if (file != mCurrentFile) {
        if (mbStartTimeKnown) {
            // Must come before FitsClose, which rewrites the header from the record.
            FitsSetStartTime(mRecord, mStartTime);
        }
        // A file that could not be completed has lost what it held: the image that ends it
        // reports the failure.
        previousFileKept = FitsClose(mRecord) == 0;
        OpenFile(file);
    }
    // Also catches a failed OpenFile just above, whose result is not looked at there.
    if (!mbFileOpen) {
        return false;
    }
    // The conversion buffer holds mImageSize pixels, so a longer input is cut to that.
    const uint32_t count = std::min(pixels, mImageSize);
    const void* const buffer = Convert(data, count);
    int32_t mode = 0;
    // In fast kinetics one buffer carries the whole series and is written in a single call; other
    // modes write one frame per call.
    FitsGetAcquisitionMode(mRecord, mode);
    const int32_t status =
        mode == kFastKinetics
            ? FitsWriteSeries(mRecord, buffer, count)
            : FitsWriteFrame(mRecord, buffer, count,
                             static_cast<int32_t>(index % static_cast<uint32_t>(mFramesPerFile)));
    if (status != 0) {
        return false;
    }
    // Set from the index rather than incremented: after image 9 the count is 10. It is stored only
    // after a successful write, so a reader does not see an image as spooled too early.
    mImagesWritten.store(index + 1);
    return previousFileKept;
}

template <typename T>
bool TFitsSpooler<T>::GetImageFileSize(uint32_t index, uint32_t& size) {
    size = 0;
    if (index >= mImagesWritten.load()) {
        return false;
    }
    // The size is in pixels, not bytes.
    size = mImageSize;
    return true;
}

template <typename T>
bool TFitsSpooler<T>::IsImageSpooled(uint32_t index) {
    return index < mImagesWritten.load();
}

template <typename T>
bool TFitsSpooler<T>::ReadImage(uint32_t, T* data, uint32_t pixels) {
    if (data != nullptr) {
        std::fill_n(data, pixels, T{0});
    }
    return false;
}

template <typename T>
void TFitsSpooler<T>::GetFileStem(char* out) {
    if (out != nullptr) {
        // The caller passes no size, so `out` must have room for kStemOutSize characters.
        SafeStrCpy(out, kStemOutSize, mFileStem.data());
    }
}

template <typename T>
void TFitsSpooler<T>::Finish() {
    const TAutoCriticalSectionLock hold(&mLock);
    // Set before the record check, so that an image arriving late is accepted and dropped instead
    // of reported as a failure.
    mbFinished = true;
    if (mRecord == nullptr) {
        return;
    }
    // Without image 0 the set-up's start time stays in the header.
    if (mbStartTimeKnown) {
        FitsSetStartTime(mRecord, mStartTime);
    }
    FitsClose(mRecord);
    // Release comes after the close, because another spooler may claim the record from this point
    // on.
    FitsReleaseRecord(mRecord);
    mRecord = nullptr;
    mbFileOpen = false;
}

template <typename T>
void TFitsSpooler<T>::Reset() {
    const TAutoCriticalSectionLock hold(&mLock);
    // Clears the count, the start time and the finished flag only. The record, the open file and
    // mCurrentFile stay as they are, so a Reset after Finish does not make writing possible again.
    mImagesWritten.store(0);
    mStartTime = 0;
    mbStartTimeKnown = false;
    mbFinished = false;
}

// The member bodies live in this source file, so another pixel type needs its own instantiation
// here and an extern line in the header.
template class TFitsSpooler<uint16_t>;
template class TFitsSpooler<uint32_t>;
