// The exposure blocks of a readout scheme as the set-up sequence and the acquisition preparation
// write them: the settings' timing values around the head controller's exposure writer.
#pragma once

#include <cstdint>
#include <span>

class Micro;
class TAcqData;
class TReadoutSchemeSelector;

// The exposure blocks of readout scheme `scheme` for `times`; the achieved times go to
// `achieved` and the range the timing generator can give to the settings' ring values. The
// exposure writer's result.
uint32_t WriteSchemeExposures(Micro& micro, TAcqData& settings,
                              const TReadoutSchemeSelector& selector, int32_t scheme,
                              std::span<const float> times, std::span<float> achieved);

// The settings' exposure ring (1 to 16 times) in the selector's SRN scheme.
uint32_t WriteSRNExposures(Micro& micro, TAcqData& settings,
                           const TReadoutSchemeSelector& selector);
