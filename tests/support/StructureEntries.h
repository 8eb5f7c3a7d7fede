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

}  // namespace OrvelTest
