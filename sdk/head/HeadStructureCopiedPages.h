// The two head structure pages that the loaders copy field by field, without a page decoder of
// their own: the AFE page of Tirel and Pemrin heads (USB medium) and the speed PAG state page
// (page 8 of the device-81 medium). Both directions, so the load and the write side agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "head/HeadDescription.h"

namespace HeadStructureCopiedPages {

inline constexpr std::size_t kAFEPageBytes = 96;
inline constexpr std::size_t kSpeedPAGStatePageBytes = 100;

// Each returns false, and copies nothing, when the page is shorter than its fields reach.
// AFE page: DeltaX and DeltaY (bytes 88, 89; the write keeps their low bytes), Options,
// AutoEMGainLevel, AutoEMGainWindow, AutoEMGainControl (90 to 95).
bool ReadAFEPage(std::span<const uint8_t> page, THeadDescription& description);
bool WriteAFEPage(const THeadDescription& description, std::span<uint8_t> page);
// Speed PAG state page: SpeedPAGState (24 floats, bytes 0-95), BaselineTempCalibration (96-99).
bool ReadSpeedPAGStatePage(std::span<const uint8_t> page, THeadDescription& description);
bool WriteSpeedPAGStatePage(const THeadDescription& description, std::span<uint8_t> page);

}  // namespace HeadStructureCopiedPages
