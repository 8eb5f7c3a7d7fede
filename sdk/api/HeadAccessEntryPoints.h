// The internal entry points that search the current camera's horizontal shift speeds and reach
// its head below the public API (photon-counting window, front-end processing, the USB scan).
// Used inside the SDK only: Initialize, the head controller's set-up and the processing
// strategies; the entry points the calibration utility calls are in orvelsdk.h.
#pragma once

#include <cstdint>

extern "C" {

// The fastest horizontal speed over every AD channel, amplifier and speed index, compared in MHz
// (a camera outside the EMCCD family lists microseconds per pixel: 1 / value). The first of equal
// speeds wins; the outputs stay unwritten when no speed is above 0. 20075 not initialised, 20072
// acquiring, 20066 to 20069 for a null `channel`, `amplifier`, `index`, `speed`.
unsigned int ovsys_GetFastestHSSpeed(int32_t* channel, int32_t* amplifier, int32_t* index,
                                     float* speed);

// Up to eight horizontal speeds of `amplifier` over the AD channels (each channel's list from its
// last index down), sorted ascending with each channel's bit depth alongside; entries past the
// count are 0. 20075 not initialised, 20067 / 20068 / 20069 for a null speed array, depth array,
// count.
unsigned int ovsys_GetSortedHSSpeeds(int32_t amplifier, float* speeds, int32_t* depths,
                                     int32_t* count);

// The I2C bus the raw I2C calls of the current slot use: 1 the head's external bus, 0 its own.
// 20075 not initialised, 20066 for a null pointer.
unsigned int ovsys_IsExternalI2CBusEnabled(int32_t* enabled);

// Hands the photon-counting flag and window (lower <= value <= upper counts 1) to the current
// camera's device and answers the device's code. 20075 not initialised.
unsigned int ovsys_SetDevicePhotonCounting(int32_t enable, int32_t lower, int32_t upper);

// The head's own processing of a Vexa Ultra: mode 0..3 (register 0xBC), level 0..255 (0xBD) and
// count 0..4096 (0xBF, count - 1 little-endian) on the front end's I2C device, under the global
// SDK lock. 20075 not initialised, 20072 acquiring, 20991 without the feature, 20066 / 20067 /
// 20068 for mode, level, count out of range; else the first failing write's code or 20002.
unsigned int ovsys_SetFrontEndProcessing(int32_t mode, int32_t level, int32_t count);

// Lets the active USB back end scan for devices; always 20002.
unsigned int ovsys_InitialiseUSBDevices();

}  // extern "C"
