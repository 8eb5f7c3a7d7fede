// The multi-file spooler. Every placement comes from the index, so a refused image leaves the
// next one exactly where the refused one would have gone.
#include "acquisition/MultiSpooler.h"

#include "acquisition/FileMappingSpool.h"
#include "platform/SpoolFile.h"
#include "util/SafeString.h"

namespace {

// Treats a series as one line of byte positions cut into data files of mMaximumFileSize.
// WriteImage takes the next position from the index, derives the data file and the offset within
// it, changes files when needed, writes the pixels and then appends the index entry. Reading goes
// the other way, from the index entry to file name and offset. WriteImage, Finish and Reset hold
// mMutex throughout, while ReadImage gives it up before the disk read.
constexpr size_t kStemLimit = 259;
constexpr size_t kStemOut = 256;

// A null stem acts as an empty one. The index and mStem both take their stem from here, so they
// agree on the same cut text.
std::string CutStem(const char* stem) {
    std::string text = stem != nullptr ? stem : "";
    if (text.size() > kStemLimit) {
        text.resize(kStemLimit);
    }
    return text;
}

}  // namespace

template <typename T>
TMultiSpooler<T>::TMultiSpooler(const char* stem, uint64_t maximumFileSize,
                                uint32_t filesPerDirectory, uint64_t imagesOfSeries)
    : mp_fileSpool(std::make_unique<TFileMappingSpool>()),
      mIndex(CutStem(stem).c_str(), maximumFileSize),
      mStem(CutStem(stem)),
      mMaximumFileSize(maximumFileSize),
      miFilesPerDirectory(filesPerDirectory),
      miImagesOfSeries(imagesOfSeries) {
    ResetLocked();
    // Only a series opened for reading loads an index, and only after ResetLocked has reset it. A
    // last index of 9 gives 10 images; a failed load or a negative last leaves the count at 0.
    if (miImagesOfSeries == 0) {
        int32_t last = -1;
        if (mIndex.Load(last) == 0 && last >= 0) {
            miImagesAtOpening = static_cast<uint32_t>(last) + 1;
        }
    }
}

template <typename T>
TMultiSpooler<T>::~TMultiSpooler() {
    mp_fileSpool->Close();
}

template <typename T>
std::string TMultiSpooler<T>::DirectoryName(uint64_t directory) const {
    return mStem + "/SpoolDirectory" + std::to_string(directory);
}

template <typename T>
std::string TMultiSpooler<T>::DataFileName(uint64_t fileNumber) const {
    // Taking 0 as 1 avoids a division by zero, since this method can be called on a spooler that
    // refuses every image. With 10 files per directory, file 23 is
    // SpoolDirectory2/SpoolData23.dat: file numbers run on across directories.
    const uint64_t perDirectory = miFilesPerDirectory != 0 ? miFilesPerDirectory : 1;
    return DirectoryName(fileNumber / perDirectory) + "/SpoolData" + std::to_string(fileNumber) +
           ".dat";
}

template <typename T>
bool TMultiSpooler<T>::MakeFolderReady() {
    // Only success is remembered, so after a failure the next image checks the folder again.
    if (!mbFolderReady) {
        mbFolderReady = OrvelSpoolFile::Exists(mStem) ? OrvelSpoolFile::IsWritableFolder(mStem)
                                                      : OrvelSpoolFile::MakeFolder(mStem);
    }
    return mbFolderReady;
}

template <typename T>
void TMultiSpooler<T>::Prepare(uint64_t fileNumber) {
    // UINT64_MAX stands for "none prepared" and needs its own test: compared as a number it would
    // exceed every file number and nothing would be prepared.
    if (miPreparedFile != UINT64_MAX && miPreparedFile >= fileNumber) {
        return;
    }
    // This division relies on WriteImage having refused 0 files per directory before it calls
    // here.
    const uint64_t directory = fileNumber / miFilesPerDirectory;
    if (!OrvelSpoolFile::MakeFolder(DirectoryName(directory))) {
        return;
    }
    OrvelSpoolFile::TFile file(DataFileName(fileNumber), OrvelSpoolFile::kCreate);
    // The number moves only once the space is reserved. After a failure, WriteImage tries again
    // when the series reaches that file.
    if (file.IsOpen() && file.Reserve(0, mMaximumFileSize)) {
        miPreparedFile = fileNumber;
    }
}

template <typename T>
bool TMultiSpooler<T>::WriteImage(uint32_t index, const T* data, uint32_t pixels) {
    const uint64_t bytes = uint64_t{pixels} * sizeof(T);
    std::lock_guard lock(mMutex);
    // Sizes go to the index as 32-bit byte counts, hence the UINT32_MAX limit. MakeFolderReady
    // stands last so that the disk is touched only for an image that passes the other tests.
    if (data == nullptr || bytes == 0 || bytes > UINT32_MAX || mMaximumFileSize == 0 ||
        miFilesPerDirectory == 0 || bytes > mMaximumFileSize || !MakeFolderReady()) {
        return false;
    }
    const uint64_t start = mIndex.NextPosition(static_cast<uint32_t>(bytes));
    // With data files of 1000 bytes, position 2400 lies in file 2 at offset 400.
    const uint64_t fileNumber = start / mMaximumFileSize;
    if (fileNumber != miOpenFile) {
        mp_fileSpool->Close();
        // Cleared before the new file is opened, so that after a failed Open the next image opens
        // it again instead of writing with no file open.
        miOpenFile = UINT64_MAX;
        if (miPreparedFile == UINT64_MAX || miPreparedFile < fileNumber) {
            Prepare(fileNumber);
        }
        if (!mp_fileSpool->Open(DataFileName(fileNumber).c_str(), mMaximumFileSize)) {
            return false;
        }
        miOpenFile = fileNumber;
        // The next data file exists at full length before the series reaches it.
        Prepare(fileNumber + 1);
    }
    // The pixels go first and the entry second: a failed write never reaches AppendImage, so no
    // entry points at pixels that were refused.
    if (!mp_fileSpool->Write(start % mMaximumFileSize, data, bytes) ||
        !mIndex.AppendImage(static_cast<int32_t>(index), static_cast<uint32_t>(bytes))) {
        return false;
    }
    mbWritten = true;
    return true;
}

template <typename T>
bool TMultiSpooler<T>::GetImageFileSize(uint32_t index, uint32_t& size) {
    std::lock_guard lock(mMutex);
    uint32_t bytes = 0;
    uint64_t start = 0;
    if (!mIndex.FindImage(index, bytes, start) || bytes % sizeof(T) != 0) {
        return false;
    }
    size = bytes / sizeof(T);
    return true;
}

template <typename T>
bool TMultiSpooler<T>::IsImageSpooled(uint32_t index) {
    std::lock_guard lock(mMutex);
    uint32_t bytes = 0;
    uint64_t start = 0;
    return mIndex.FindImage(index, bytes, start);
}

template <typename T>
bool TMultiSpooler<T>::ReadImage(uint32_t index, T* data, uint32_t pixels) {
    uint32_t bytes = 0;
    uint64_t start = 0;
    std::string name;
    {
        std::lock_guard lock(mMutex);
        // An index entry that is no whole number of pixels is damaged: read as pixels, its bytes
        // would run past the destination.
        if (data == nullptr || mMaximumFileSize == 0 || !mIndex.FindImage(index, bytes, start) ||
            bytes % sizeof(T) != 0 || bytes > uint64_t{pixels} * sizeof(T)) {
            return false;
        }
        // The name, size and position are locals by the time the lock ends, so a slow read does
        // not hold up the writing thread.
        name = DataFileName(start / mMaximumFileSize);
    }
    return mp_fileSpool->Read(name.c_str(), bytes, start % mMaximumFileSize, data,
                              mMaximumFileSize);
}

template <typename T>
void TMultiSpooler<T>::GetFileStem(char* out) {
    SafeStrCpy(out, kStemOut, mStem.c_str());
}

template <typename T>
void TMultiSpooler<T>::Finish() {
    std::lock_guard lock(mMutex);
    mp_fileSpool->Close();
    miOpenFile = UINT64_MAX;
    mIndex.Close();
}

template <typename T>
uint32_t TMultiSpooler<T>::GetNumberOfImages() {
    std::lock_guard lock(mMutex);
    if (!mbWritten) {
        // Before the first write the count is the one found by the constructor, which is 0 for a
        // series opened for writing.
        return miImagesAtOpening;
    }
    return static_cast<uint32_t>(mIndex.GetLastImageIndex() + 1);
}

template <typename T>
void TMultiSpooler<T>::Reset() {
    std::lock_guard lock(mMutex);
    ResetLocked();
}

// The caller holds mMutex, which one thread must not lock twice. The constructor may call without
// it because no other thread can know the object yet.
template <typename T>
void TMultiSpooler<T>::ResetLocked() {
    mIndex.Reset();
    mp_fileSpool->Close();
    miOpenFile = UINT64_MAX;
    miPreparedFile = UINT64_MAX;
    mbFolderReady = false;
    mbWritten = false;
}

template class TMultiSpooler<uint8_t>;
template class TMultiSpooler<uint16_t>;
template class TMultiSpooler<uint32_t>;
