// The multi-file spooler: the images of a series back to back in data files of one fixed size,
// "SpoolDirectory<d>/SpoolData<k>.dat" below the spool folder, found again through the spool
// index ("Header.dat"). An image never straddles two data files.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "acquisition/LegacySpooler.h"
#include "acquisition/MultiSpoolFile.h"
#include "acquisition/SpoolIndex.h"

template <typename T>
class TMultiSpooler final : public TLegacySpooler<T> {
public:
    // `imagesOfSeries` 0 opens an existing folder for reading (its index is loaded). Data files
    // of any size from 1 byte on are supported (64-bit positions); a size or a number of files
    // per directory of 0 refuses every image.
    TMultiSpooler(const char* stem, uint64_t maximumFileSize, uint32_t filesPerDirectory,
                  uint64_t imagesOfSeries);
    ~TMultiSpooler() override;

    // False when the image did not reach its data file and the index (no folder, a data file
    // that cannot be opened or reserved, a full disk, an image larger than a data file); such
    // an image is not in the index.
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    // False for an image whose index entry is no whole number of pixels (a damaged index).
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    bool IsImageSpooled(uint32_t index) override;
    // False, and nothing copied, when the image is not in the index, its entry is no whole
    // number of pixels or it holds more than `pixels` pixels.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    void GetFileStem(char* out) override;
    void Finish() override;
    uint32_t GetNumberOfImages() override;
    void Reset() override;

    // The data file `fileNumber`'s full name.
    std::string DataFileName(uint64_t fileNumber) const;

private:
    std::string DirectoryName(uint64_t directory) const;
    bool MakeFolderReady();
    // Creates data file `fileNumber` at full length when it does not exist yet.
    void Prepare(uint64_t fileNumber);
    void ResetLocked();

    std::mutex mMutex;  // the dispatch thread writes while other threads read
    std::unique_ptr<TMultiSpoolFile> mp_fileSpool;
    TSpoolIndex mIndex;
    std::string mStem;
    uint64_t mMaximumFileSize;
    uint32_t miFilesPerDirectory;
    uint64_t miImagesOfSeries;
    uint64_t miOpenFile = UINT64_MAX;      // data file open for writing; none: all bits set
    uint64_t miPreparedFile = UINT64_MAX;  // data file created ahead last
    uint32_t miImagesAtOpening = 0;
    bool mbFolderReady = false;
    bool mbWritten = false;
};

extern template class TMultiSpooler<uint8_t>;
extern template class TMultiSpooler<uint16_t>;
extern template class TMultiSpooler<uint32_t>;
