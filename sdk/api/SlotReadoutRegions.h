// The readout regions of the API's camera slots: each slot's list-mode tracks, and the rebuild
// of the current slot's region table.
#pragma once

#include <array>
#include <cstdint>

#include "api/CameraSlots.h"
#include "pattern/ReadoutRegions.h"

extern std::array<TListModeTracks, kCameraSlotCount> gSlotListModeTracks;

// RebuildReadoutRegions for the current slot with its list-mode tracks (20075 when it has no
// settings record). No lock, no log.
uint32_t RebuildReadoutRegions();
