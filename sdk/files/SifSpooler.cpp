// The SIF spooler's series: images per file from the size limit, frames converted to floats,
// skipped frames left as zeros, the change of files and the end of each file.
#include "files/SifSpooler.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "files/InstaImage.h"
#include "files/OrvelFileMapStream.h"
#include "util/Log.h"
#include "util/OrvelException.h"

// Spools a series of images into one or more SIF files as they arrive. Start plans the images per
// file and opens the first one; WriteImage takes rising indices, changes files when an index
// passes the current file's end, skips missing frames and writes the converted one; Finish ends
// the last file. The steering state is the number of images passed, the series index where the
// current file ends and the images per file; Reset, WriteImage and Finish change it under the
// lock. A file that fails is marked as ended, and later images pass it by until the next file
// opens.
static_assert(std::endian::native == std::endian::little,
              "frames are written as the floats lie in memory");

namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// Room each file keeps besides its frames: 24 MiB and 2 KiB.
constexpr int64_t kFileReserve = 25165824 + 2048;
constexpr int64_t kFrameExtraBytes = 32;
constexpr std::size_t kStemCapacity = 256;
constexpr std::ios_base::openmode kCreateMode = std::ios::out | std::ios::binary | std::ios::trunc;

// `detail` must not be null: its first character decides whether a colon goes before it.
void LogFailure(const std::string& fileName, const char* what, const char* detail) {
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "SIF file " << fileName << ": " << what << (detail[0] != '\0' ? ": " : "")
               << detail;
    }
}

}  // namespace

uint32_t ComputeSifPixelsPerImage(const TAcquisitionSetup& setup) {
    const int32_t count = setup.mNumberSubImages;
    // Returns 0 for a set-up that cannot be used, which the constructor turns into an exception.
    // The three tables are checked against the count before they are indexed.
    if (count < 1 || setup.mSubImages.size() < static_cast<std::size_t>(count) ||
        setup.mHBin.size() < static_cast<std::size_t>(count) ||
        setup.mVBin.size() < static_cast<std::size_t>(count)) {
        return 0;
    }
    int64_t pixels = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const TImageArea& area = setup.mSubImages[i];
        const int64_t hbin = setup.mHBin[i];
        const int64_t vbin = setup.mVBin[i];
        if (hbin < 1 || vbin < 1) {
            return 0;
        }
        // Edges are inclusive and the area is divided once by both binnings: 1024 by 256 pixels
        // binned 2 by 2 give 262144 / 4 = 65536.
        const int64_t areaPixels =
            (int64_t{area.right} - area.left + 1) * (int64_t{area.top} - area.bottom + 1);
        pixels += areaPixels / (hbin * vbin);
        if (pixels > INT32_MAX) {
            return 0;
        }
    }
    return pixels > 0 ? static_cast<uint32_t>(pixels) : 0;
}

template <typename T>
TSifSpooler<T>::TSifSpooler(const char* stem, const TAcquisitionSetup& setup, int32_t maxFileSizeMB)
    : mSetup(setup),
      mFileStem(stem != nullptr ? stem : ""),
      miPixelsPerImage(ComputeSifPixelsPerImage(setup)),
      miSizeLimitMB(int64_t{maxFileSizeMB} - 1),
      miSeriesLength(setup.mSeriesLength > 0 ? static_cast<uint32_t>(setup.mSeriesLength) : 0) {
    if (miPixelsPerImage == 0) {
        throw std::invalid_argument("the acquisition set-up gives no SIF image size");
    }
    try {
        // The one conversion buffer, sized here so that WriteFrame need not allocate for each
        // image.
        mFrame.resize(miPixelsPerImage);
    } catch (const std::bad_alloc&) {
        throw TOrvelException("Not enough Memory available", 3);
    }
}

template <typename T>
TSifSpooler<T>::~TSifSpooler() = default;

template <typename T>
bool TSifSpooler<T>::Start() {
    // OpenFile logs the failures it catches instead of passing them on, so the result comes from
    // asking whether a file is open. Each call takes the lock for itself.
    Reset();
    return IsFileOpen();
}

template <typename T>
bool TSifSpooler<T>::IsFileOpen() {
    TAutoCriticalSectionLock lock(&mLock);
    return mp_stream != nullptr && !mbFileEnded;
}

template <typename T>
void TSifSpooler<T>::Reset() {
    TAutoCriticalSectionLock lock(&mLock);
    mbSeriesComplete.store(false);
    miImagesWritten.store(0);
    mp_stream.reset();
    // The per-file count in 64 bits: a limit that leaves no room still puts one image in each
    // file, and no file is planned for more images than the series has.
    const int64_t budget = miSizeLimitMB * kMiB - kFileReserve;
    // A maximum of 101 MB gives a limit of 100 MiB and, less the reserve, a budget of 79689728
    // bytes. With 1048576 pixels an image costs 4194336 bytes, so 18 fit in a file.
    const int64_t cost = int64_t{miPixelsPerImage} * 4 + kFrameExtraBytes;
    const int64_t byBudget = budget > 0 ? budget / cost : 0;
    miImagesPerFile = static_cast<uint32_t>(
        std::clamp<int64_t>(byBudget, 1, std::max<int64_t>(miSeriesLength, 1)));
    // An empty series gives a file end of 0, yet a file is still opened. The images per file stay
    // at 1 or more, which ChangeFiles needs as it divides by them.
    miFileEnd = std::min(miImagesPerFile, miSeriesLength);
    mp_image = std::make_unique<TInstaImage>();
    // Keeps the pixels out of the image record; WriteFrame puts them in the file one by one.
    mp_image->SetSpooled(true);
    OpenFile(mFileStem + ".sif", miFileEnd);
}

template <typename T>
void TSifSpooler<T>::OpenFile(const std::string& name, uint32_t planned) {
    mFileName = name;
    mbFileEnded = false;
    try {
        mp_stream = std::make_unique<TOrvelFileMap_fstream>(name.c_str(), kViewSize, kGrowthSize,
                                                            kCreateMode);
        FillImageInfo(planned);
        // The image object serves one file after another. A new file has no pixels behind its
        // header yet, so the record is written without padding to an earlier end position.
        mp_image->mbFixedHeaderLength = false;
        WriteHeader();
        if (!mp_stream->good()) {
            DropFile("the header could not be written");
        }
    } catch (const TOrvelException& error) {
        LogFailure(mFileName, "not created", error.GetText());
        mp_stream.reset();
        mbFileEnded = true;
    } catch (const std::exception& error) {
        LogFailure(mFileName, "not created", error.what());
        mp_stream.reset();
        mbFileEnded = true;
    }
}

// Nothing more goes into the current file; what reached it stays.
template <typename T>
void TSifSpooler<T>::DropFile(const char* what) {
    LogFailure(mFileName, what, "");
    // The mark also keeps EndCurrentFile from adding a tail to this file.
    mbFileEnded = true;
    mp_stream.reset();
}

template <typename T>
bool TSifSpooler<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    TAutoCriticalSectionLock lock(&mLock);
    // Images that come after Finish are ignored but reported as written, until Reset clears the
    // flag.
    if (mbSeriesComplete.load()) {
        return true;
    }
    if (index >= miSeriesLength) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record << "SIF spooler: image " << index << " is beyond the series of "
                   << miSeriesLength;
        }
        return false;
    }
    const uint32_t written = miImagesWritten.load();
    if (index < written) {
        // Its frame is behind us: writing it here would misplace every later frame.
        return false;
    }
    bool stored = false;
    try {
        // One image can cross several files. With 10 images per file and none written, index 25
        // ends the first file and _X2, then opens _X3. The loop stops because the index lies
        // within the series and each change moves the file end forward.
        while (index >= miFileEnd) {
            ChangeFiles();
        }
        if (mp_stream != nullptr && !mbFileEnded) {
            // The count is read again because ChangeFiles moves it. For index 25 it is now 20, the
            // start of the third file, so 5 frames are skipped; the value read earlier would skip
            // 25.
            Skip(uint64_t{index} - miImagesWritten.load());
            // Skip may have dropped the file, so the stream is tested again.
            stored = mp_stream != nullptr && WriteFrame(data, pixels);
        }
    } catch (const TOrvelException& error) {
        LogFailure(mFileName, "image not written", error.GetText());
        mbFileEnded = true;
        mp_stream.reset();
    } catch (const std::exception& error) {
        LogFailure(mFileName, "image not written", error.what());
        mbFileEnded = true;
        mp_stream.reset();
    }
    // The count moves on even when the image was not stored, so later images keep their places and
    // files still change at the planned index.
    miImagesWritten.store(index + 1);
    return stored;
}

// Frames left out are passed over; the bytes read as zeros.
template <typename T>
void TSifSpooler<T>::Skip(uint64_t images) {
    if (images == 0 || mp_stream == nullptr) {
        return;
    }
    // `images` has 64 bits, so the product is not cut to 32: 1000 frames of 4194304 pixels are
    // 16777216000 bytes.
    const auto bytes = static_cast<std::streamoff>(images * miPixelsPerImage * 4);
    mp_stream->seekp(bytes, std::ios::cur);
    if (!mp_stream->good()) {
        DropFile("frames could not be skipped");
    }
}

template <typename T>
bool TSifSpooler<T>::WriteFrame(const T* data, uint32_t pixels) {
    // The file gets a full frame whatever is delivered, since later frames are found by position.
    // Given 100 of 120 pixels, the last 20 become zeros; surplus pixels are cut, and null data
    // gives a frame of zeros.
    const uint32_t delivered = data != nullptr ? std::min(pixels, miPixelsPerImage) : 0;
    std::transform(data, data + delivered, mFrame.begin(),
                   [](T value) { return static_cast<float>(value); });
    std::fill(mFrame.begin() + delivered, mFrame.end(), 0.0f);
    mp_stream->write(reinterpret_cast<const char*>(mFrame.data()),
                     static_cast<std::streamsize>(mFrame.size() * sizeof(float)));
    if (!mp_stream->good()) {
        DropFile("a frame could not be written");
        return false;
    }
    return true;
}

// The rest of the current file is passed over, the file ended, and the next one opened for the
// images that follow.
template <typename T>
void TSifSpooler<T>::ChangeFiles() {
    const uint32_t written = miImagesWritten.load();
    // The count moves to the file's end even if the file was dropped, so that the next file starts
    // at the right image.
    if (written < miFileEnd) {
        if (mp_stream != nullptr && !mbFileEnded) {
            Skip(uint64_t{miFileEnd} - written);
        }
        miImagesWritten.store(miFileEnd);
    }
    // Must come before miFileEnd moves, since the number of the file's first image is worked out
    // from it.
    EndCurrentFile();
    mp_stream.reset();
    // With 10 images per file and an end of 10 this gives 2, so the second file is _X2; the first
    // carries no number. For a series of 25, an end of 20 leaves 5 images planned for the last
    // file.
    const uint32_t fileNumber = miFileEnd / miImagesPerFile + 1;
    const uint32_t planned = std::min(miImagesPerFile, miSeriesLength - miFileEnd);
    miFileEnd += planned;
    OpenFile(mFileStem + "_X" + std::to_string(fileNumber) + ".sif", planned);
}

template <typename T>
void TSifSpooler<T>::Finish() {
    TAutoCriticalSectionLock lock(&mLock);
    EndCurrentFile();
    mbSeriesComplete.store(true);
}

// Tail, final header with the range text, XML block; the file is then closed at its length.
template <typename T>
void TSifSpooler<T>::EndCurrentFile() {
    if (mp_stream == nullptr || mbFileEnded) {
        return;
    }
    // Set before any writing, so that a failure below or a second call does not end the file
    // twice.
    mbFileEnded = true;
    // Read before RewriteEndedHeader replaces the planned count with the real one.
    const uint32_t planned = mp_image->miFrameCount;
    const uint32_t fileStart = miFileEnd - planned;
    // For a file covering indices 20 to 29 with 23 images passed, this gives 3 and the text names
    // images 21 to 23. The maximum keeps the unsigned subtraction from wrapping when the count
    // lies before the file's start.
    const uint32_t images = std::max(miImagesWritten.load(), fileStart) - fileStart;
    const int64_t first = int64_t{fileStart} + 1;
    const int64_t last = first + images - 1;
    char range[260];
    const uint8_t mode = mp_image->GetAcquisitionMode();
    if (mode == 0 || mode == 5 || mode == 7) {
        std::snprintf(range, sizeof range, "Image %lld to %lld.", static_cast<long long>(first),
                      static_cast<long long>(last));
    } else {
        std::snprintf(range, sizeof range, "Image %lld to %lld in series of %u.",
                      static_cast<long long>(first), static_cast<long long>(last), miSeriesLength);
    }
    try {
        RewriteEndedHeader(images);
        mp_image->mUserText.Append(range, static_cast<uint32_t>(std::strlen(range)));
        if (images == 0) {
            // A header for no image is shorter than the one written: it starts the file anew.
            mp_stream.reset();
            mp_stream = std::make_unique<TOrvelFileMap_fstream>(mFileName.c_str(), kViewSize,
                                                                kGrowthSize, kCreateMode);
            mp_image->mbFixedHeaderLength = false;
            WriteHeader();
            *mp_stream << "0\n0\n0\n0\n";
        } else {
            *mp_stream << "0\n0\n0\n0\n";
            // The tail is written while the stream stands behind the last frame. Only then does it
            // go back to 0, where the header is written again with the final counts.
            mp_stream->flush();
            mp_stream->seekp(0);
            WriteHeader();
        }
        WriteMetadataXml();
        // Read before the close, so an earlier write error is logged even if closing succeeds.
        const bool good = mp_stream->good();
        if (mp_stream->close() != 0 || !good) {
            LogFailure(mFileName, "could not be ended", "");
        }
    } catch (const TOrvelException& error) {
        LogFailure(mFileName, "could not be ended", error.GetText());
        mp_stream.reset();
    } catch (const std::exception& error) {
        LogFailure(mFileName, "could not be ended", error.what());
        mp_stream.reset();
    }
}

// The header's counts become those of the images the file holds.
template <typename T>
void TSifSpooler<T>::RewriteEndedHeader(uint32_t images) {
    TInstaImage& image = *mp_image;
    image.miFrameCount = images;
    image.miTotalPixels = images * miPixelsPerImage;
    // The arrays follow the new frame count, as the record reads one entry of each per frame.
    image.mFrameTimes.resize(images);
    image.mFrameTimeStamps.resize(images);
}

template <typename T>
bool TSifSpooler<T>::GetImageFileSize(uint32_t /*index*/, uint32_t& size) {
    // The size is in pixels, not bytes, and is the same for each index.
    size = miPixelsPerImage;
    return true;
}

template <typename T>
bool TSifSpooler<T>::ReadImage(uint32_t /*index*/, T* data, uint32_t pixels) {
    if (data != nullptr) {
        // Nothing is read back from the file: the caller gets zeros and a result of true.
        std::fill_n(data, pixels, T{0});
    }
    return true;
}

template <typename T>
void TSifSpooler<T>::GetFileStem(char* out) {
    if (out == nullptr) {
        return;
    }
    // `out` needs room for up to 256 bytes; a longer stem is cut to 255 characters and the final
    // zero.
    const std::size_t kept = std::min(mFileStem.size(), kStemCapacity - 1);
    std::memcpy(out, mFileStem.data(), kept);
    out[kept] = '\0';
}

// The member templates are defined in this source file, so a further pixel type needs its own line
// here to link.
template class TSifSpooler<uint16_t>;
template class TSifSpooler<uint32_t>;
