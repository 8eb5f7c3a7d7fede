// The bytes of a file a simulation description names (its EEPROM image, the files its head
// keeps, the description itself).
#pragma once

#include <filesystem>
#include <string>

namespace OrvelSim {

// The whole contents of `file`; throws std::runtime_error saying why when it is no regular file
// or cannot be read (a folder, a missing file, a read error).
std::string ReadDescribedFile(const std::filesystem::path& file);

}  // namespace OrvelSim
