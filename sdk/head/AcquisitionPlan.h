// What the acquisition preparation decided for the next acquisition of a head controller: the
// size and count of its images, how the device transfers them and where they are kept. The
// preparation fills it before the acquisition memory is set up.
#pragma once

#include <cstdint>
#include <string>

struct TAcquisitionPlan {
    int32_t acquisitionMode = 0;
    // Binned pixels of all readout areas (times the sub-areas in acquisition mode 4).
    uint32_t imagePixels = 0;
    // One binned image row more per stored image (the extra-row option in readout mode 4), or 0.
    uint32_t extraRowPixels = 0;
    uint32_t numberOfImages = 0;
    // Frames summed into one stored image.
    uint32_t accumulations = 0;
    int32_t preScans = 0;
    int32_t transferBlockCount = 1;
    int32_t timingShift = 0;
    // Non-zero: the device is told of a single image and no circular buffer.
    int32_t acqMemOverride = 0;
    bool store16Bit = false;
    // Without spooling: 0 a store of every image, 1 a circular store.
    int32_t memoryStoreKind = 0;

    // Spooling: 5 FITS, 6 SIF, 7 TIFF; other types spool raw image files.
    int32_t spoolSetting = 0;  // non-zero: spooling is on
    int32_t spoolType = 1;
    std::string spoolPath;      // path and name of the series files, without extension
    int32_t spoolSetting3 = 0;  // spool mode (the FITS data type)
    bool spoolToMemory = false;
};
