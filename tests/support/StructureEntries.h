// Values of a simulation description's head structure keys, as the description writes them:
// what a test expects the SDK to read back from the simulated head's EEPROM.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/config/SimulationDescription.h"

namespace OrvelTest {

// The comma-separated numbers of structure key `key` (case as written in the description).
inline std::vector<float> StructureFloats(const OrvelSim::CameraDescription& camera,
                                          std::string_view key) {
    for (const OrvelSim::HeadStructureEntry& entry : camera.structure) {
        if (entry.key == key) {
            std::vector<float> values;
            std::istringstream list(entry.value);
            for (std::string item; std::getline(list, item, ',');) {
                values.push_back(std::stof(item));
            }
            return values;
        }
    }
    throw std::invalid_argument("no structure key " + std::string(key));
}

// `camera` with the EM amplifier's offset ranges unset (ChRange -1 for every pre-amp gain, AD
// channel and speed): its EM amplifier then offers no pre-amp gain.
inline OrvelSim::CameraDescription WithEMOffsetRangesUnset(OrvelSim::CameraDescription camera) {
    std::string unset = "-1";
    for (int entry = 1; entry < 32; ++entry) {
        unset += ",-1";
    }
    for (const char* table : {"ChRange0", "ChRange1", "ChRange2"}) {
        camera.structure.push_back({table, unset});
    }
    return camera;
}

}  // namespace OrvelTest
