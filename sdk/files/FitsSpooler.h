// The FITS spooler: writes an acquisition series into FITS files while it runs, each image
// converted to the file's pixel type and written as the next frame; a new file (stem_X2.fits,
// stem_X3.fits, ...) starts every `framesPerFile` images. Holds one FITS writer record, released
// at the end of the series.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "acquisition/LegacySpooler.h"
#include "files/FitsWriterRecord.h"
#include "util/CriticalSection.h"

template <typename T>
class TFitsSpooler final : public TLegacySpooler<T> {
public:
    static constexpr std::size_t kStemSize = 260;

    // Takes over `record` (claimed and filled by the control) until Finish or destruction.
    // `name` is the first file's name; its extension is dropped for the stem. `pixelType` 0 to 3
    // picks unsigned/signed 16/32-bit files, anything else float; `dataType` is its CFITSIO code.
    // Throws std::invalid_argument for framesPerFile < 1 or 0 pixels, std::bad_alloc when the
    // conversion buffer cannot be had; the record is then still the caller's.
    TFitsSpooler(TFitsWriterRecord* record, uint32_t imageSize, const char* name, int32_t pixelType,
                 int32_t framesPerFile, int32_t dataType);
    ~TFitsSpooler() override;
    TFitsSpooler(const TFitsSpooler&) = delete;
    TFitsSpooler& operator=(const TFitsSpooler&) = delete;

    // Creates the first file; false when it could not be created.
    bool OpenFirstFile();

    // Writes image `index` into file index / framesPerFile + 1. True when written (and after
    // Finish, when nothing is written); false when the image could not be written.
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    bool IsImageSpooled(uint32_t index) override;
    // FITS files are not read back: fills zeros and returns false.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    void GetFileStem(char* out) override;
    // Completes the last file and releases the record; later calls do nothing.
    void Finish() override;
    uint32_t GetNumberOfImages() override { return mImagesWritten.load(); }
    void Reset() override;

    // The name of file `number` (1, 2, ...) of the series.
    std::string FileName(uint32_t number) const;

private:
    bool OpenFile(uint32_t number);
    // Converts `count` pixels into the conversion buffer; the buffer to write from.
    const void* Convert(const T* data, uint32_t count);

    TFitsWriterRecord* mRecord;
    TCriticalSectionLock mLock;
    uint32_t mImageSize;
    std::array<char, kStemSize> mFileStem{};
    int32_t mPixelType;
    int32_t mFramesPerFile;
    int32_t mDataType;
    std::unique_ptr<std::byte[]> mConversionBuffer;
    std::atomic<uint32_t> mImagesWritten{0};
    bool mbFinished = false;
    int32_t mStartTime = 0;
    bool mbStartTimeKnown = false;
    uint32_t mCurrentFile = 0;
    bool mbFileOpen = false;
};

extern template class TFitsSpooler<uint16_t>;
extern template class TFitsSpooler<uint32_t>;
