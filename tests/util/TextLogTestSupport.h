// Test helpers of the diagnostic text logs, which write into the working directory (each test
// takes a FreshWorkingDirectory): a detector.ini there, and the log's lines without their time
// stamps.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/FileContents.h"

namespace OrvelTest {

// Writes "[System]" and the given key lines into detector.ini of the working directory and
// returns its path.
inline std::string WriteDetectorIni(const std::string& systemKeys) {
    const std::string path = (std::filesystem::current_path() / "detector.ini").string();
    std::ofstream(path, std::ios::binary) << "[System]\n" << systemKeys;
    return path;
}

// "YYYY-MM-DD HH:MM:SS.mmm"
constexpr std::size_t kStampLength = 23;

inline bool IsTimeStamp(const std::string& text) {
    if (text.size() != kStampLength) {
        return false;
    }
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// The text after the time stamp of a log line; flags a line that does not begin with one.
inline std::string WithoutStamp(const std::string& line) {
    EXPECT_TRUE(IsTimeStamp(line.substr(0, kStampLength))) << line;
    return line.size() > kStampLength ? line.substr(kStampLength) : std::string();
}

// The lines written after the banner (the blank line and the banner dropped), stamps removed
// from lines that carry one; data lines of a vendor request (starting with a tab) stay whole.
inline std::vector<std::string> LoggedTexts(const std::filesystem::path& path) {
    std::vector<std::string> texts;
    const std::vector<std::string> lines = ReadLines(path);
    for (const std::string& line : lines) {
        if (line.empty() || line.starts_with("=================== New Log ")) {
            continue;
        }
        texts.push_back(line.starts_with("\t") ? line : WithoutStamp(line));
    }
    return texts;
}

}  // namespace OrvelTest
