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
// exposure writer's result. `srnSupportLevel` is what the writer is told of the head's SRN support:
// the set-up sequence tells the selector's level itself, which has the writer send a level-4
// head's keep-clean block too; the acquisition preparation tells only whether there is any
// (SRNSupportFlag), as the API does.
uint32_t WriteSchemeExposures(Micro& micro, TAcqData& settings,
                              const TReadoutSchemeSelector& selector, int32_t scheme,
                              std::span<const float> times, std::span<float> achieved,
                              int32_t srnSupportLevel);

// The settings' exposure ring (1 to 16 times) in the selector's SRN scheme.
uint32_t WriteSRNExposures(Micro& micro, TAcqData& settings, const TReadoutSchemeSelector& selector,
                           int32_t srnSupportLevel);

// 1 for any SRN support level above 0, else 0.
constexpr int32_t SRNSupportFlag(int32_t level) {
    return level != 0 ? 1 : 0;
}
