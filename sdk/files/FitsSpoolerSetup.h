// The FITS spooler control's set-up: claims a FITS writer record, fills it from the acquisition
// set-up, works out the frames one file may hold and makes the spooler that writes the series.
#pragma once

#include <cstdint>
#include <memory>

#include "files/AcquisitionSetup.h"
#include "files/FitsSpooler.h"

// CFITSIO datatype code of a FITS data type of the spool settings (0 to 3; else float).
int32_t FitsPixelDataTypeOf(int32_t fitsDataType);

// Pixels of one frame: each sub-image's binned size summed; 0 when the set-up has no sub-image,
// a binning below 1 or arrays shorter than its count.
int64_t FitsPixelsPerFrame(const TAcquisitionSetup& setup);

// Frames of the set-up one file may hold within the byte budget; 0 when not even one.
int64_t FitsFramesPerFile(const TAcquisitionSetup& setup, int32_t fitsDataType);

enum class TFitsSpoolerSetupResult : int32_t {
    kCreated = 0,
    kRefused = 1,   // no frame, no pixels, or the first file could not be created
    kNoRecord = 2,  // all FITS writer records are in use
};

// Makes `spooler` writing to `fileName` and opens its first file. On failure `spooler` stays
// empty and no record is held.
template <typename T>
TFitsSpoolerSetupResult CreateFitsSpooler(const char* fileName, int32_t fitsDataType,
                                          int32_t imagePixels, const TAcquisitionSetup& setup,
                                          std::unique_ptr<TFitsSpooler<T>>& spooler);
