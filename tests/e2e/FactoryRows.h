// The factory EM coefficient rows (SpeedParN) of the shipped simulation descriptions: one
// calibration of each EM register the descriptions use, new, stored as the rows of every
// description with that register. What the suite's check of the rows and the tool that writes
// them (tests/tools/FactoryEmRows.cpp, scripts/factory-em-rows) share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/config/SimulationDescriptionReader.h"
#include "sim/sensor/EmGainLaw.h"
#include "support/SourceTree.h"

namespace e2e_test {

// The register as it left the factory: the rows are a new register's.
inline OrvelSim::EmGainParameters Unaged(OrvelSim::EmGainParameters law) {
    law.ageing = 0.0;
    return law;
}

// Row index N of a "SpeedParN=..." line, or none.
inline std::optional<std::size_t> RowIndex(const std::string& line) {
    constexpr std::string_view kKey = "SpeedPar";
    const std::size_t equals = line.find('=');
    if (!line.starts_with(kKey) || equals == std::string::npos || equals == kKey.size()) {
        return std::nullopt;
    }
    const std::string digits = line.substr(kKey.size(), equals - kKey.size());
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoul(digits);
}

// Every camera of the shipped simulation descriptions with the name of its file, by name and in
// the file's order; a head's own INI file has none.
inline std::vector<std::pair<std::string, OrvelSim::CameraDescription>> ShippedCameras() {
    std::vector<std::pair<std::string, OrvelSim::CameraDescription>> cameras;
    for (const auto& entry : std::filesystem::directory_iterator(OrvelTest::ShippedSystems())) {
        try {
            auto description = OrvelSim::SimulationDescriptionReader::ReadFile(entry.path());
            for (auto& camera : description.cameras) {
                cameras.emplace_back(entry.path().filename().string(), std::move(camera));
            }
        } catch (const std::exception&) {
        }
    }
    std::ranges::stable_sort(cameras, {},
                             &std::pair<std::string, OrvelSim::CameraDescription>::first);
    return cameras;
}

// The simulation descriptions among the shipped files, by name, each with its first camera.
inline std::vector<std::pair<std::string, OrvelSim::CameraDescription>> ShippedDescriptions() {
    std::vector<std::pair<std::string, OrvelSim::CameraDescription>> descriptions;
    for (auto& [name, camera] : ShippedCameras()) {
        if (descriptions.empty() || descriptions.back().first != name) {
            descriptions.emplace_back(name, std::move(camera));
        }
    }
    return descriptions;
}

// The "SpeedParN=" values of `file` by N.
inline std::map<std::size_t, std::string> RowsOf(const std::filesystem::path& file) {
    std::map<std::size_t, std::string> rows;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (const auto index = RowIndex(line)) {
            rows[*index] = line.substr(line.find('=') + 1);
        }
    }
    return rows;
}

}  // namespace e2e_test
