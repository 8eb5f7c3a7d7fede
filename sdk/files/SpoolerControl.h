// Spooler controls: each makes and owns the one spooler that writes an acquisition series to
// files of its format (TIFF, SIF or FITS) while the acquisition memory streams the images to it.
// The head controller builds one per spooled acquisition, for 16-bit or 32-bit pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "acquisition/LegacySpooler.h"
#include "files/AcquisitionSetup.h"
#include "files/SifSpooler.h"
#include "files/TiffSpooler.h"

template <typename T>
class TSpoolerControl {
public:
    virtual ~TSpoolerControl() = default;
    // Makes the spooler unless it exists; 0 on success.
    virtual int32_t CreateSpooler() = 0;
    // Does nothing: the acquisition memory ends the series through the spooler.
    virtual void Stop() {}
    // The spooler CreateSpooler made (not owned by the caller), or null.
    virtual TLegacySpooler<T>* GetSpooler() = 0;
    // Returns once the spooler has counted the whole series, or once its series ended early;
    // at once without a spooler. Polls every 5 ms.
    virtual void WaitUntilWritten();

protected:
    TSpoolerControl() = default;
    TSpoolerControl(const TSpoolerControl&) = default;
    TSpoolerControl& operator=(const TSpoolerControl&) = default;

    // The number of images of the series, from the control's set-up.
    virtual uint32_t GetSeriesLength() const = 0;
    // The spooler takes no more images (its series was finished).
    virtual bool HasSeriesEnded() { return false; }
};

// The stem of the series files: a path and base name of at most 259 characters.
using TSpoolFileName = std::array<char, 260>;

template <typename T>
class TTiffSpoolerControl final : public TSpoolerControl<T> {
public:
    static constexpr int32_t kCannotOpen = 1;

    TTiffSpoolerControl(const char* stem, int32_t imagePixels, const TAcquisitionSetup& setup,
                        int32_t fileSizeLimitMB, bool severalImagesPerFile);

    // kCannotOpen, with no spooler kept, when the set-up gives no image size or the first file
    // cannot be created.
    int32_t CreateSpooler() override;
    TLegacySpooler<T>* GetSpooler() override { return mp_spooler.get(); }

    const char* GetFileName() const { return mFileName.data(); }
    int32_t GetImagePixels() const { return miImagePixels; }
    int32_t GetFileSizeLimitMB() const { return miFileSizeLimitMB; }
    bool HasSeveralImagesPerFile() const { return mbSeveralImagesPerFile; }

protected:
    uint32_t GetSeriesLength() const override;
    bool HasSeriesEnded() override { return mp_spooler && mp_spooler->IsFinished(); }

private:
    TSpoolFileName mFileName{};
    int32_t miImagePixels;
    TAcquisitionSetup mAcquisitionSetup;
    std::unique_ptr<TTiffSpooler<T>> mp_spooler;
    bool mbSeveralImagesPerFile;
    int32_t miFileSizeLimitMB;
};

template <typename T>
class TSifSpoolerControl final : public TSpoolerControl<T> {
public:
    static constexpr int32_t kCannotOpen = 1;

    TSifSpoolerControl(const char* stem, int32_t imagePixels, const TAcquisitionSetup& setup,
                       int32_t fileSizeLimitMB);

    // kCannotOpen, with no spooler kept, when the set-up gives no image size or the first file
    // cannot be created.
    int32_t CreateSpooler() override;
    TLegacySpooler<T>* GetSpooler() override { return mp_spooler.get(); }

    const char* GetFileName() const { return mFileName.data(); }
    int32_t GetImagePixels() const { return miImagePixels; }
    int32_t GetFileSizeLimitMB() const { return miFileSizeLimitMB; }

protected:
    uint32_t GetSeriesLength() const override;
    bool HasSeriesEnded() override { return mp_spooler && mp_spooler->IsSeriesComplete(); }

private:
    TSpoolFileName mFileName{};
    int32_t miImagePixels;
    int32_t miFileSizeLimitMB;
    TAcquisitionSetup mAcquisitionSetup;
    std::unique_ptr<TSifSpooler<T>> mp_spooler;
};

template <typename T>
class TFitsSpoolerControl final : public TSpoolerControl<T> {
public:
    static constexpr int32_t kNoWriterRecord = 2;

    // `fitsDataType` is the spool settings' FITS data type (0 to 4).
    TFitsSpoolerControl(const char* stem, int32_t fitsDataType, int32_t imagePixels,
                        TAcquisitionSetup setup);

    // 0 once the spooler exists with its first file open (a second call returns 0 at once);
    // 1 when the set-up has no frame or the first file cannot be created; 2 when every FITS
    // writer record is in use. On failure no record is held.
    int32_t CreateSpooler() override;
    TLegacySpooler<T>* GetSpooler() override { return mSpooler.get(); }

    // The stem with ".fits" appended; a stem too long for both is cut, the extension kept.
    const char* GetFileName() const { return mFileName.data(); }
    int32_t GetFitsDataType() const { return miFitsDataType; }
    int32_t GetImagePixels() const { return miImagePixels; }
    // The CFITSIO code CreateSpooler chose from the FITS data type; 0 before.
    int32_t GetPixelDataType() const { return miPixelDataType; }

protected:
    uint32_t GetSeriesLength() const override;

private:
    TSpoolFileName mFileName{};
    int32_t miFitsDataType;
    int32_t miImagePixels;
    TAcquisitionSetup mAcquisitionSetup;
    int32_t miPixelDataType = 0;
    std::unique_ptr<TLegacySpooler<T>> mSpooler;
};

extern template class TSpoolerControl<uint16_t>;
extern template class TSpoolerControl<uint32_t>;
extern template class TTiffSpoolerControl<uint16_t>;
extern template class TTiffSpoolerControl<uint32_t>;
extern template class TSifSpoolerControl<uint16_t>;
extern template class TSifSpoolerControl<uint32_t>;
extern template class TFitsSpoolerControl<uint16_t>;
extern template class TFitsSpoolerControl<uint32_t>;
