// The TIFF spooler: image geometry from the set-up's sub-images, images per file from the size
// limit, gaps filled with blank images, and the change of files after the image that fills one.
#include "files/TiffSpooler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "util/Log.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// What the size limit counts per image: never less than the image's real size in the file.
constexpr uint64_t kImageCostBase = 260;
// Includes the terminating zero; GetFileStem's callers must supply a buffer of this size.
constexpr std::size_t kStemCapacity = 256;

}  // namespace

// Stacks the sub-images: heights add up after vertical binning, while the width spans the leftmost
// to the rightmost column. Two tracks of 20 rows binned by 20 over columns 1 to 1024, unbinned
// horizontally, give 1024 x 2. Set-ups that cannot be used return an empty size, which the
// constructor recognises by its zero width.
TTiffImageSize ComputeTiffImageSize(const TAcquisitionSetup& setup) {
    const int32_t count = setup.mNumberSubImages;
    if (count < 1 || setup.mSubImages.size() < static_cast<std::size_t>(count) ||
        setup.mHBin.size() < static_cast<std::size_t>(count) ||
        setup.mVBin.size() < static_cast<std::size_t>(count)) {
        return {};
    }
    int64_t height = 0;
    int64_t left = std::numeric_limits<int64_t>::max();
    int64_t right = std::numeric_limits<int64_t>::min();
    for (int32_t i = 0; i < count; ++i) {
        const TImageArea& area = setup.mSubImages[static_cast<std::size_t>(i)];
        const int32_t vbin = setup.mVBin[static_cast<std::size_t>(i)];
        // Refused before the division below, which would otherwise divide by zero.
        if (vbin < 1 || setup.mHBin[static_cast<std::size_t>(i)] < 1) {
            return {};
        }
        height += (int64_t{area.top} - area.bottom + 1) / vbin;
        left = std::min<int64_t>(left, area.left);
        right = std::max<int64_t>(right, area.right);
    }
    // The first sub-image's horizontal binning applies to the whole span.
    const int64_t width = (right - left + 1) / setup.mHBin[0];
    if (width < 1 || height < 1 || width > UINT32_MAX || height > UINT32_MAX) {
        return {};
    }
    const TTiffImageSize size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    // One image and the file header must fit the 32-bit offsets.
    const uint64_t imageBytes =
        250 + 8 * ((uint64_t{size.height} + 3) / 4) + 2 * uint64_t{size.width} * size.height;
    // The sum above has to match the writer's own image size: 250 is its 234-byte directory plus
    // 16 bytes of resolutions, then 8 bytes per strip of four rows. An image beyond the limit
    // would be refused by the writer in every file.
    if (imageBytes + TTiffFileWriter::kHeaderBytes > TTiffFileWriter::kMaxFileBytes) {
        return {};
    }
    return size;
}

// Only the geometry is checked here; no file exists until Reset creates the writer.
template <typename T>
TTiffSpooler<T>::TTiffSpooler(const char* stem, const TAcquisitionSetup& setup,
                              int32_t fileSizeLimitMB, bool severalImagesPerFile)
    : mSetup(setup),
      mSize(ComputeTiffImageSize(setup)),
      mStem(stem != nullptr ? stem : ""),
      mbSeveralImagesPerFile(severalImagesPerFile),
      miFileSizeLimitMB(fileSizeLimitMB) {
    if (mSize.width == 0) {
        throw std::invalid_argument("the acquisition set-up gives no TIFF image size");
    }
}

// Destroying the writer closes its file, so a series that was never finished still gets its
// directory chain ended.
template <typename T>
TTiffSpooler<T>::~TTiffSpooler() = default;

// For the stem "run", one image per file gives run_000000000.tif, run_000000001.tif and so on,
// counted from 0. Several per file give run.tif, then run_X2.tif, counted from 1.
template <typename T>
std::string TTiffSpooler<T>::FileName(uint64_t number) const {
    if (!mbSeveralImagesPerFile) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "_%09llu.tif",
                      static_cast<unsigned long long>(number));
        return mStem + digits;
    }
    if (number <= 1) {
        return mStem + ".tif";
    }
    return mStem + "_X" + std::to_string(number) + ".tif";
}

template <typename T>
void TTiffSpooler<T>::Reset() {
    TAutoCriticalSectionLock lock(&mLock);
    // The old writer goes first, so its file is closed before the new one opens, possibly under
    // the same name.
    mp_writer.reset();
    mp_writer = std::make_unique<TTiffFileWriter>(mSetup, mSize.width, mSize.height);
    if (mbSeveralImagesPerFile) {
        // The limit in bytes is kept below 4 GiB, the reach of the files' offsets. A limit
        // smaller than one image gives 0: the whole series goes into one file, whose writer
        // refuses the images past that reach.
        const uint64_t limitBytes = std::min<uint64_t>(
            static_cast<uint64_t>(std::max<int64_t>(miFileSizeLimitMB, 0)) * kMiB,
            TTiffFileWriter::kMaxFileBytes);
        const uint64_t imageCost =
            kImageCostBase + 2 * uint64_t{mSize.height} + 2 * uint64_t{mSize.width} * mSize.height;
        // Rounds down: 512 x 512 pixels cost 260 + 1024 + 524288 = 525572 bytes, so a limit of 10
        // allows 19 images per file.
        miImagesPerFile = limitBytes / imageCost;
        miFileNumber = 1;
        mp_writer->Open(FileName(1));
    } else {
        miImagesPerFile = 1;
        miFileNumber = 0;
        mp_writer->Open(FileName(0));
    }
    miImageCount.store(0);
    // Lets the spooler take a new series after Finish.
    mbFinished.store(false);
}

template <typename T>
bool TTiffSpooler<T>::IsFileOpen() {
    TAutoCriticalSectionLock lock(&mLock);
    return mp_writer && mp_writer->IsOpen();
}

// Images missing before `index` are written as blanks, so position in the series matches the
// index: with 3 images counted, index 5 first writes blanks for 3 and 4. Returns false until Reset
// has been called.
template <typename T>
bool TTiffSpooler<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    TAutoCriticalSectionLock lock(&mLock);
    if (!mp_writer) {
        return false;
    }
    bool written = true;
    for (uint32_t blank = miImageCount.load(); blank < index && !mbFinished.load(); ++blank) {
        // The write stands left of &&, so an earlier failure cannot short-circuit it away; the
        // same order is used below.
        written = WriteUnderLock(blank, nullptr, 0) && written;
    }
    return WriteUnderLock(index, data, pixels) && written;
}

// The caller must hold mLock. After Finish images are dropped and reported as written.
template <typename T>
bool TTiffSpooler<T>::WriteUnderLock(uint32_t index, const T* data, uint64_t pixels) {
    if (mbFinished.load()) {
        return true;
    }
    bool written = mp_writer->WriteImage(data, data != nullptr ? pixels : 0);
    written = SwitchFileAfter(index) && written;
    // Advances even after a failed write, so the next call does not fill this index again with a
    // blank.
    miImageCount.store(index + 1);
    return written;
}

// A file is changed right after the image that fills it. False when the full file could not be
// finished.
template <typename T>
bool TTiffSpooler<T>::SwitchFileAfter(uint32_t index) {
    // Computed in 64 bits so that the highest index does not wrap to 0.
    const uint64_t next = uint64_t{index} + 1;
    if (!mbSeveralImagesPerFile) {
        const bool closed = mp_writer->Close();
        // Opened ahead of the next image. If none comes, the file holds only its header and the
        // writer removes it on closing.
        mp_writer->Open(FileName(next));
        return closed;
    }
    // With 19 images per file, index 18 gives next = 19, which reaches 19 * 1 and moves on to file
    // 19 / 19 + 1 = 2. Zero images per file means the file is never changed.
    if (miImagesPerFile == 0 || next < miImagesPerFile * miFileNumber) {
        return true;
    }
    const bool closed = mp_writer->Close();
    miFileNumber = next / miImagesPerFile + 1;
    mp_writer->Open(FileName(miFileNumber));
    return closed;
}

template <typename T>
bool TTiffSpooler<T>::GetImageFileSize(uint32_t /*index*/, uint32_t& size) {
    // Counted in pixels, not bytes, and the same for every index.
    size =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{mSize.width} * mSize.height, UINT32_MAX));
    return true;
}

// Nothing is read back from the files: the buffer is filled with zeros whatever the index.
template <typename T>
bool TTiffSpooler<T>::ReadImage(uint32_t /*index*/, T* data, uint32_t pixels) {
    if (data != nullptr) {
        std::fill_n(data, pixels, T{0});
    }
    return true;
}

template <typename T>
void TTiffSpooler<T>::GetFileStem(char* out) {
    if (out == nullptr) {
        return;
    }
    // A stem longer than 255 characters is cut to leave room for the terminating zero.
    const std::size_t kept = std::min(mStem.size(), kStemCapacity - 1);
    std::memcpy(out, mStem.data(), kept);
    out[kept] = '\0';
}

template <typename T>
void TTiffSpooler<T>::Finish() {
    TAutoCriticalSectionLock lock(&mLock);
    if (!mp_writer || mbFinished.load()) {
        return;
    }
    // Later images are then dropped in WriteUnderLock instead of reaching the closed writer. A
    // second Finish does nothing.
    mbFinished.store(true);
    mp_writer->Close();
}

// The member definitions live in this source file, so only these two pixel types can be linked;
// they match the writer's WriteImage overloads.
template class TTiffSpooler<uint16_t>;
template class TTiffSpooler<uint32_t>;
