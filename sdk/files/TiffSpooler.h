// The TIFF spooler: writes an acquisition series, image by image as the acquisition memory hands
// them over, into TIFF files named after a stem ("run.tif", "run_X2.tif", … or one image per
// file "run_000000000.tif", …), a new file whenever the size limit is reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "acquisition/LegacySpooler.h"
#include "files/AcquisitionSetup.h"
#include "files/TiffFileWriter.h"
#include "util/CriticalSection.h"

// The image the TIFF files hold for a set-up: its sub-images' rows stacked, as wide as their
// common horizontal extent at the first sub-image's binning. Zero width and height when the
// set-up has no sub-image, a binning below 1 or no whole pixel, or when one image would not fit
// a TIFF file.
struct TTiffImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
TTiffImageSize ComputeTiffImageSize(const TAcquisitionSetup& setup);

template <typename T>
class TTiffSpooler final : public TLegacySpooler<T> {
public:
    // Throws std::invalid_argument when the set-up gives no image size (ComputeTiffImageSize).
    // Opens no file: Reset starts the series.
    TTiffSpooler(const char* stem, const TAcquisitionSetup& setup, int32_t fileSizeLimitMB,
                 bool severalImagesPerFile);
    // Finishes the current file.
    ~TTiffSpooler() override;
    TTiffSpooler(const TTiffSpooler&) = delete;
    TTiffSpooler& operator=(const TTiffSpooler&) = delete;

    // Writes image `index` (at most width x height of its `pixels` values, zeros after), first
    // blank images for any index skipped since the last one. False when the image (or a blank
    // before it) missed its file; true, writing nothing, once the series is finished. The count
    // of images advances either way.
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    // Width x height pixels, for any index.
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    bool IsImageSpooled(uint32_t index) override { return index < miImageCount.load(); }
    // TIFF files are not read back: `pixels` zeros.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    // At most 255 characters of the stem and a terminator.
    void GetFileStem(char* out) override;
    // Ends the series: closes the current file; later images are dropped. Repeats do nothing.
    void Finish() override;
    uint32_t GetNumberOfImages() override { return miImageCount.load(); }
    // Finishes the current file and starts the series again with its first file.
    void Reset() override;

    // The first file of the series could be created.
    bool IsFileOpen();
    bool IsFinished() const { return mbFinished.load(); }
    uint64_t GetImagesPerFile() const { return miImagesPerFile; }
    uint32_t GetWidth() const { return mSize.width; }
    uint32_t GetHeight() const { return mSize.height; }

private:
    bool WriteUnderLock(uint32_t index, const T* data, uint64_t pixels);
    bool SwitchFileAfter(uint32_t index);
    std::string FileName(uint64_t number) const;

    std::atomic<bool> mbFinished{false};
    TCriticalSectionLock mLock;
    TAcquisitionSetup mSetup;
    std::atomic<uint32_t> miImageCount{0};
    TTiffImageSize mSize;
    std::string mStem;
    uint64_t miImagesPerFile = 0;
    uint64_t miFileNumber = 0;
    std::unique_ptr<TTiffFileWriter> mp_writer;
    bool mbSeveralImagesPerFile;
    int64_t miFileSizeLimitMB;
};

extern template class TTiffSpooler<uint16_t>;
extern template class TTiffSpooler<uint32_t>;
