// The single-file spooler over POSIX files: pwrite/pread move the pixels (converted in small
// blocks where the widths differ); each written file's disk write starts at once (write-behind).
#include "acquisition/SingleSpooler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/SpoolFile.h"
#include "util/SafeString.h"

namespace {

// Puts each image in a file of its own, with pixels of type T in memory and U on disk. WriteImage
// converts where the types differ, passes the written file to write-behind and then records the
// index; ReadImage and GetImageFileSize ask WrittenInSeries before they open a file. mMutex guards
// the count, the resumed flag and the set of written numbers, and is not held during the reads and
// writes of pixels.
constexpr size_t kNameLimit = 256;

// 32-bit values above 65535 keep the largest 16-bit value rather than their low bits.
template <typename To, typename From>
To ConvertPixel(From value) {
    // Only narrowing needs the limit, and the comparison is made in the wider type: 70000 becomes
    // 65535, where a bare cast would give 4464.
    if constexpr (sizeof(To) < sizeof(From)) {
        return static_cast<To>(std::min<From>(value, std::numeric_limits<To>::max()));
    } else {
        return static_cast<To>(value);
    }
}

// Bounds the conversion buffer on the stack, 16 KiB for 32-bit pixels. An image of 10000 pixels
// goes in blocks of 4096, 4096 and 1808.
constexpr size_t kBlockPixels = 4096;

}  // namespace

template <typename T, typename U>
TSingleSpooler<T, U>::TSingleSpooler(const char* fileStem, bool resume)
    : mp_fileStem(fileStem != nullptr ? fileStem : "") {
    if (resume) {
        // Counts up to the first missing file: with files 0, 1, 2 and 4 the count is 3. The limit
        // test keeps the count from wrapping.
        while (miNumberOfImages != std::numeric_limits<uint32_t>::max() &&
               OrvelSpoolFile::Exists(FileName(miNumberOfImages))) {
            ++miNumberOfImages;
        }
        mbResumed = true;
    }
}

template <typename T, typename U>
std::string TSingleSpooler<T, U>::FileName(uint32_t index) const {
    // Ten digits hold the largest 32-bit index; with ".dat" and the terminator that takes 15 of
    // the 16 characters. Index 7 gives 0000000007.dat.
    std::array<char, 16> number{};
    SafeSprintf(number.data(), number.size(), "%010u.dat", index);
    return mp_fileStem + number.data();
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    if (pixels == 0 || data == nullptr) {
        // An empty image makes an empty file and is not stored.
        const OrvelSpoolFile::TFile empty(FileName(index), OrvelSpoolFile::kCreate);
        return false;
    }
    const uint64_t bytes = uint64_t{pixels} * sizeof(U);
    OrvelSpoolFile::TFile file(FileName(index), OrvelSpoolFile::kCreate);
    // A full disk refuses the write itself (positioned writes never fault as a mapped view would).
    bool written = file.IsOpen();
    if (written) {
        if constexpr (std::is_same_v<T, U>) {
            written = file.WriteAt(0, data, bytes);
        } else {
            std::array<U, kBlockPixels> block;
            // The first failed block ends the loop through written. Offsets count disk pixels, so
            // they scale with sizeof(U) and not with sizeof(T).
            for (uint32_t done = 0; written && done < pixels;) {
                const uint32_t count =
                    static_cast<uint32_t>(std::min<size_t>(kBlockPixels, pixels - done));
                for (uint32_t k = 0; k < count; ++k) {
                    block[k] = ConvertPixel<U>(data[done + k]);
                }
                written = file.WriteAt(uint64_t{done} * sizeof(U), block.data(),
                                       uint64_t{count} * sizeof(U));
                done += count;
            }
        }
    }
    if (!written) {
        return false;
    }
    // Comes while file is still in scope, since it uses that file's descriptor.
    mWriteBehind.Written(file.Descriptor(), 0, bytes);
    std::lock_guard lock(mMutex);
    // One past the image written last, not the highest: writing 5 and then 2 leaves 3. Count and
    // set change under one lock, so WrittenInSeries sees both or neither.
    miNumberOfImages = index + 1;
    mWritten.Insert(index);
    return true;
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::WrittenInSeries(uint32_t index) {
    std::lock_guard lock(mMutex);
    if (index >= miNumberOfImages) {
        return false;
    }
    // Files found by a resume are not in mWritten, so there the count alone decides. Otherwise the
    // set catches gaps: with 0 and 3 written, 1 is below the count of 4 and still refused, even if
    // a file of that name exists.
    return mbResumed || mWritten.Contains(index);
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::GetImageFileSize(uint32_t index, uint32_t& size) {
    if (!WrittenInSeries(index)) {
        return false;
    }
    OrvelSpoolFile::TFile file(FileName(index), OrvelSpoolFile::kRead);
    uint64_t length = 0;
    if (!file.IsOpen() || !file.Length(length)) {
        return false;
    }
    // Whole disk pixels only: 10 bytes of 32-bit data count as 2. The cap keeps a huge length from
    // wrapping in 32 bits.
    size = static_cast<uint32_t>(std::min<uint64_t>(length / sizeof(U), UINT32_MAX));
    return true;
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::IsImageSpooled(uint32_t index) {
    return OrvelSpoolFile::Exists(FileName(index));
}

template <typename T, typename U>
bool TSingleSpooler<T, U>::ReadImage(uint32_t index, T* data, uint32_t pixels) {
    if (data == nullptr || !WrittenInSeries(index)) {
        return false;
    }
    OrvelSpoolFile::TFile file(FileName(index), OrvelSpoolFile::kRead);
    uint64_t length = 0;
    if (!file.IsOpen() || !file.Length(length)) {
        return false;
    }
    // The smaller of what the file holds and what the caller has room for. A file of 100 pixels
    // read into room for 150 fills the first 100 and leaves the rest untouched.
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(length / sizeof(U), uint64_t{pixels}));
    if constexpr (std::is_same_v<T, U>) {
        return file.ReadAt(0, data, uint64_t{count} * sizeof(U));
    } else {
        std::array<U, kBlockPixels> block;
        for (uint32_t done = 0; done < count;) {
            const uint32_t step =
                static_cast<uint32_t>(std::min<size_t>(kBlockPixels, count - done));
            // A failure here leaves the blocks converted so far in the destination.
            if (!file.ReadAt(uint64_t{done} * sizeof(U), block.data(),
                             uint64_t{step} * sizeof(U))) {
                return false;
            }
            for (uint32_t k = 0; k < step; ++k) {
                data[done + k] = ConvertPixel<T>(block[k]);
            }
            done += step;
        }
        return true;
    }
}

template <typename T, typename U>
void TSingleSpooler<T, U>::GetFileStem(char* out) {
    SafeStrCpy(out, kNameLimit, mp_fileStem.c_str());
}

template <typename T, typename U>
uint32_t TSingleSpooler<T, U>::GetNumberOfImages() {
    std::lock_guard lock(mMutex);
    return miNumberOfImages;
}

template <typename T, typename U>
void TSingleSpooler<T, U>::Reset() {
    // Write-behind is released before the lock is taken, as mMutex does not guard it. The image
    // files are not deleted here; with the count at 0, WrittenInSeries refuses them until they are
    // written again.
    mWriteBehind.Release();
    std::lock_guard lock(mMutex);
    miNumberOfImages = 0;
    mbResumed = false;
    mWritten.Clear();
}

template class TSingleSpooler<uint8_t, uint8_t>;
template class TSingleSpooler<uint16_t, uint16_t>;
template class TSingleSpooler<uint16_t, uint32_t>;
template class TSingleSpooler<uint32_t, uint32_t>;
template class TSingleSpooler<uint32_t, uint16_t>;
