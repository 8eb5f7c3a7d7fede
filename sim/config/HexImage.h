// Reads byte images written as hexadecimal text (EEPROM contents in simulation descriptions):
// two hex digits per byte, separated by white space; "#" or ";" starts a comment to the line end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace OrvelSim {

// Throws std::runtime_error naming the line of a bad token, or when the file cannot be read.
std::vector<uint8_t> ParseHexImage(std::string_view text);
std::vector<uint8_t> ReadHexImageFile(const std::filesystem::path& file);

}  // namespace OrvelSim
