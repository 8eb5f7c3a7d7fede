// The first settings Initialize gives a camera: the head description and what follows from it,
// the defaults applied through the API as an application would, and the slot's per-camera
// objects. Each runs on the current slot.
#pragma once

#include <cstddef>
#include <cstdint>

class Micro;
class TAcqData;

// What reading the head description gave: the loader's status (0 loaded) and the working result
// after it (20006, 20990 for a description that did not load; 20055, 20052, 20049 for a failed
// gain configuration), the caller's result otherwise.
struct THeadDescriptionOutcome {
    int32_t status = 0;
    uint32_t result = 0;
};

// Replaces the slot's camera information with a newly loaded head description and, when it
// loaded (or `debug` is set on a lone USB system whose product id is 0), derives the temperature
// range, the fastest readout with its highest available pre-amplifier gain, the register width
// and controller card code from it and applies the settings to the head. Run under the global
// SDK lock, with `result` the caller's working result (20002).
THeadDescriptionOutcome ApplyHeadDescription(std::size_t slot, Micro& micro, TAcqData& settings,
                                             bool debug, uint32_t result);

// The defaults after the global SDK lock is left: the full image in port mode 1; with `result`
// 20002 the intensifier, baseline clamp, timing code, fan, metadata, EM gain, status events,
// spectral response, vertical speed and temperature monitor; whatever `result` is the noise
// filter, vertical clock amplitude, version word, read-mode flag, cooler state and (Vexa Ultra)
// front-end processing. Results of the calls are not examined.
void ApplyFirstSettings(std::size_t slot, Micro& micro, TAcqData& settings, uint32_t result);

// Replaces the slot's delay-generator interface and marks a USB intensified head as connected.
void CreateDelayGeneratorInterface(std::size_t slot, Micro& micro, TAcqData& settings);
