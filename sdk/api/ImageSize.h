// The pixels of one image of a settings record's readout regions, as acquisition preparation
// stores it and data retrieval checks it.
#pragma once

#include <cstdint>
#include <optional>

class TAcqData;

// Sum over the readout regions of (right − left + 1) × (top − bottom + 1) / (vertical binning ×
// horizontal binning), divided per region. Empty when a region has a binning below 1 or a
// negative extent, or the sum passes INT32_MAX.
std::optional<int32_t> PixelsPerImageOf(const TAcqData& settings);
