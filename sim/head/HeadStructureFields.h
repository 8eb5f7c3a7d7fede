// The keys of a simulated head's structure section: each names a field of the head record (the
// names the head INI keys give them) or one of the settings record's speed-register tables, with
// its value in readable form. The image builder applies them before encoding.
#pragma once

#include <cstdint>

#include "head/HeadDescription.h"
#include "settings/SensitivityTable.h"
#include "sim/config/SimulationDescription.h"

class TAcqData;

namespace OrvelSim {

// What the keys fill.
struct HeadStructureTarget {
    THeadDescription& description;
    TAcqData& acqData;
    ISensitivityTable& sensitivities;
    int32_t registerRowBytes;  // length of one SpeedRegisters row (43 or 63)
};

// Applies one entry. Keys are compared without regard to case; a table field takes a
// comma-separated list filling it in index order (last index fastest; missing values keep theirs),
// and "Name<n>" fills entry n of its first index only. Throws std::invalid_argument naming the
// problem when the key names no field or the value does not fit it.
void ApplyHeadStructureEntry(const HeadStructureEntry& entry, HeadStructureTarget& target);

}  // namespace OrvelSim
