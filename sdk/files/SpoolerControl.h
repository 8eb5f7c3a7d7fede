// Spooler controls: each makes and owns the one spooler that writes an acquisition series to
// files of its format (TIFF, SIF or FITS) while the acquisition memory streams the images to it.
// The head controller builds one per spooled acquisition, for 16-bit or 32-bit pixels.
//
// Narrow form: the TIFF and SIF spoolers are not part of this build, so their CreateSpooler
// reports that it could not make one and a series cannot be spooled to these formats yet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "acquisition/LegacySpooler.h"
#include "head/AcquisitionSetup.h"

template <typename T>
class TSpoolerControl {
public:
    virtual ~TSpoolerControl() = default;
    // Makes the spooler unless it exists; 0 on success.
    virtual int32_t CreateSpooler() = 0;
    // The spooler CreateSpooler made (not owned by the caller), or null.
    virtual TLegacySpooler<T>* GetSpooler() = 0;

protected:
    TSpoolerControl() = default;
    TSpoolerControl(const TSpoolerControl&) = default;
    TSpoolerControl& operator=(const TSpoolerControl&) = default;
};

// The stem of the series files: a path and base name of at most 259 characters.
using TSpoolFileName = std::array<char, 260>;

template <typename T>
class TTiffSpoolerControl final : public TSpoolerControl<T> {
public:
    static constexpr int32_t kCannotOpen = 1;

    TTiffSpoolerControl(const char* stem, int32_t imagePixels, const TAcquisitionSetup& setup,
                        int32_t fileSizeLimitMB, bool severalImagesPerFile);

    int32_t CreateSpooler() override;
    TLegacySpooler<T>* GetSpooler() override { return nullptr; }

    const char* GetFileName() const { return mFileName.data(); }
    int32_t GetImagePixels() const { return miImagePixels; }
    int32_t GetFileSizeLimitMB() const { return miFileSizeLimitMB; }
    bool HasSeveralImagesPerFile() const { return mbSeveralImagesPerFile; }

private:
    TSpoolFileName mFileName{};
    int32_t miImagePixels;
    TAcquisitionSetup mAcquisitionSetup;
    bool mbSeveralImagesPerFile;
    int32_t miFileSizeLimitMB;
};

template <typename T>
class TSifSpoolerControl final : public TSpoolerControl<T> {
public:
    static constexpr int32_t kCannotOpen = 1;

    TSifSpoolerControl(const char* stem, int32_t imagePixels, const TAcquisitionSetup& setup,
                       int32_t fileSizeLimitMB);

    int32_t CreateSpooler() override;
    TLegacySpooler<T>* GetSpooler() override { return nullptr; }

    const char* GetFileName() const { return mFileName.data(); }
    int32_t GetImagePixels() const { return miImagePixels; }
    int32_t GetFileSizeLimitMB() const { return miFileSizeLimitMB; }

private:
    TSpoolFileName mFileName{};
    int32_t miImagePixels;
    int32_t miFileSizeLimitMB;
    TAcquisitionSetup mAcquisitionSetup;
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

private:
    TSpoolFileName mFileName{};
    int32_t miFitsDataType;
    int32_t miImagePixels;
    TAcquisitionSetup mAcquisitionSetup;
    int32_t miPixelDataType = 0;
    std::unique_ptr<TLegacySpooler<T>> mSpooler;
};

extern template class TTiffSpoolerControl<uint16_t>;
extern template class TTiffSpoolerControl<uint32_t>;
extern template class TSifSpoolerControl<uint16_t>;
extern template class TSifSpoolerControl<uint32_t>;
extern template class TFitsSpoolerControl<uint16_t>;
extern template class TFitsSpoolerControl<uint32_t>;
