// The files a head keeps in its additional-data EEPROM (readout pattern files a camera carries
// with it), written as the SDK's pattern-file store lays them out: one packed record per file in
// the additional-data container.
#pragma once

#include <vector>

#include "sim/config/SimulationDescription.h"
#include "sim/i2c/EepromMemory.h"

namespace OrvelSim {

// Makes `memory` (the first additional-data EEPROM of the head) an empty container and stores
// the files in it, in order. Throws std::invalid_argument for a file the store refuses (a name
// of more than 31 bytes, no content) and std::length_error when the files do not fit.
void WriteStoredFiles(EepromMemory& memory, const std::vector<StoredFile>& files);

}  // namespace OrvelSim
