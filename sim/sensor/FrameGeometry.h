// What the host asks the sensor for: an area of the sensor in 1-based inclusive pixel
// coordinates (rows counted from the bottom, as the SDK's image area), with binning, and how an
// exposure is to be taken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvelSim {

struct FrameGeometry {
    int32_t left = 1;
    int32_t right = 1;
    int32_t bottom = 1;
    int32_t top = 1;
    int32_t horizontalBin = 1;
    int32_t verticalBin = 1;

    // Columns or rows left over by a bin that does not divide the area are not read.
    int32_t BinnedWidth() const { return (right - left + 1) / horizontalBin; }
    int32_t BinnedHeight() const { return (top - bottom + 1) / verticalBin; }
    size_t Pixels() const {
        return static_cast<size_t>(BinnedWidth()) * static_cast<size_t>(BinnedHeight());
    }
};

struct ExposureRequest {
    FrameGeometry area;
    double exposureSeconds = 0.0;
    uint32_t accumulations = 1;
    bool sumAccumulations = true;  // false: one frame per accumulation, one after the other
    bool emOutput = true;          // read through the EM register (false: conventional output)
    // The rate at which the readout clocks the serial register (MHz); 0 when not known.
    double serialClockMegahertz = 0.0;
};

// The head's state that the physics depends on at the moment of an exposure.
struct SensorConditions {
    double celsius = 20.0;
    uint32_t emRegisterValue = 0;  // 0..4095; 0 = EM gain off
    uint8_t ledBrightness = 0;     // device 112 register 59
    uint16_t ledDac = 0;           // device 13 channel 2, 0..4095
    // Vertical-shift DAC difference (channel 2 minus channel 1 of device 12) that drives the
    // clock-induced charge of cameras without LEDs.
    int32_t verticalShiftDifference = 0;
    // Counts the EM output's level is shifted by (the amplifier restore), added to every pixel of
    // a frame read through the EM register before it is clipped to the ADC's range.
    double emOutputOffsetCounts = 0.0;
    // Whether the shutter lets the scene's light in during the exposure.
    bool shutterOpen = true;
    // The readout chain as the head is set: electrons per count of its pre-amp gain and amplifier
    // (0: the sensor's own), and the counts its baseline offset moves every pixel by.
    double electronsPerCount = 0.0;
    double baselineShiftCounts = 0.0;
};

}  // namespace OrvelSim
