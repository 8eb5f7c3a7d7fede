// The SIF spooler: writes an acquisition series, image by image, into SIF files ("run.sif",
// "run_X2.sif", …) split by a size limit. Each file is complete on its own: text lines, the
// image header, the frames as 32-bit floats, a tail and the XML metadata block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/LegacySpooler.h"
#include "files/AcquisitionSetup.h"
#include "util/CriticalSection.h"

class TInstaImage;
class TOrvelFileMap_fstream;

// Pixels of one image of the set-up: per sub-image its area divided by its binning, summed.
// 0 when the set-up has no sub-image, a binning below 1, or no pixel or more than 2^31 - 1.
uint32_t ComputeSifPixelsPerImage(const TAcquisitionSetup& setup);

template <typename T>
class TSifSpooler final : public TLegacySpooler<T> {
public:
    static constexpr uint64_t kViewSize = 4194304;
    static constexpr uint64_t kGrowthSize = 25165824;

    // Throws std::invalid_argument when the set-up gives no pixels (ComputeSifPixelsPerImage).
    // Opens no file: Start (or Reset) begins the series.
    TSifSpooler(const char* stem, const TAcquisitionSetup& setup, int32_t maxFileSizeMB);
    // Closes the current file as it stands (a file not ended keeps no tail).
    ~TSifSpooler() override;
    TSifSpooler(const TSifSpooler&) = delete;
    TSifSpooler& operator=(const TSifSpooler&) = delete;

    // Resets the series; true when its first file was created.
    bool Start();

    // Writes image `index` as a frame of P floats (at most P of its `pixels` values, zeros
    // after); frames skipped since the last image stay zeros, a file passed over entirely is
    // written with zero frames. False when the image missed its file or lies beyond the series;
    // true, writing nothing, once the series is complete. The count advances either way.
    bool WriteImage(uint32_t index, const T* data, uint32_t pixels) override;
    bool GetImageFileSize(uint32_t index, uint32_t& size) override;
    bool IsImageSpooled(uint32_t index) override { return index < miImagesWritten.load(); }
    // Spooled SIF files are not read back: `pixels` zeros.
    bool ReadImage(uint32_t index, T* data, uint32_t pixels) override;
    // At most 255 characters of the stem and a terminator.
    void GetFileStem(char* out) override;
    // Ends the current file (tail, final header, XML block) and the series; repeats do nothing.
    void Finish() override;
    uint32_t GetNumberOfImages() override { return miImagesWritten.load(); }
    // Starts the series anew with its first file, replacing one of that name.
    void Reset() override;

    bool IsFileOpen();
    bool IsSeriesComplete() const { return mbSeriesComplete.load(); }
    uint32_t GetImagesPerFile() const { return miImagesPerFile; }
    uint32_t GetPixelsPerImage() const { return miPixelsPerImage; }

private:
    // Series layout of one file (SifSpoolerFile.cpp).
    void FillImageInfo(uint32_t count);
    void WriteHeader();
    void WriteMetadataXml();

    void OpenFile(const std::string& name, uint32_t planned);
    void ChangeFiles();
    void EndCurrentFile();
    void RewriteEndedHeader(uint32_t images);
    void Skip(uint64_t images);
    bool WriteFrame(const T* data, uint32_t pixels);
    void DropFile(const char* what);

    TAcquisitionSetup mSetup;
    std::string mFileStem;
    std::string mFileName;
    uint32_t miPixelsPerImage;
    std::atomic<uint32_t> miImagesWritten{0};
    int64_t miSizeLimitMB;
    std::unique_ptr<TOrvelFileMap_fstream> mp_stream;
    std::unique_ptr<TInstaImage> mp_image;
    std::atomic<bool> mbSeriesComplete{false};
    TCriticalSectionLock mLock;
    uint32_t miImagesPerFile = 1;
    uint32_t miFileEnd = 0;
    uint32_t miSeriesLength;
    bool mbFileEnded = true;
    std::vector<float> mFrame;  // one frame as floats, reused
};

extern template class TSifSpooler<uint16_t>;
extern template class TSifSpooler<uint32_t>;
