// Reads a simulation description (INI) into a SimulationDescription, checking every value so a
// misspelt or out-of-range switch never goes unnoticed.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "sim/config/SimulationDescription.h"

namespace OrvelSim {

class SimulationDescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file has a [Simulation] section with the clock's TimeScale and one section per attached
// camera, each named "Camera..." and taken in file order. Unknown sections and keys are refused.
// The keys are listed, with their meaning, in sim/systems/default.ini.
class SimulationDescriptionReader {
public:
    // Throws SimulationDescriptionError naming the file, section and key of the first problem.
    static SimulationDescription ReadFile(const std::filesystem::path& file);
    // Relative file names inside the text (EEPROM images) are taken from `baseDirectory`.
    static SimulationDescription ReadText(std::string_view text,
                                          const std::filesystem::path& baseDirectory);
};

}  // namespace OrvelSim
