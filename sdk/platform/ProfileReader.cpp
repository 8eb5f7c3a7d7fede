// Private-profile reads over SimpleIni (the SDK's one INI parser): load the file, look the value
// up without regard to case, and apply the Windows rules for quotes, numbers and buffer sizes.
#include "platform/ProfileReader.h"

// Narrow texts only (no wide-character converter); the packaged header keeps the template
// definitions behind SI_IMPLEMENTATION, so this file instantiates what it uses.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace OrvelPlatform::ProfileReader {
namespace {

// A value wrapped in a pair of matching quotes (" or ') loses them, keeping inner blanks.
std::string_view WithoutSurroundingQuotes(std::string_view value) {
    if (value.size() < 2) {
        return value;
    }
    const char first = value.front();
    if ((first != '"' && first != '\'') || value.back() != first) {
        return value;
    }
    return value.substr(1, value.size() - 2);
}

std::optional<std::string> LookUpValue(const char* section, const char* key, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return std::nullopt;
    }
    // Only a plain file is read: a directory or a pipe named by mistake counts as missing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    // Several values per key kept, so that a repeated key answers with its first value.
    CSimpleIniA document(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false);
    if (document.LoadFile(path) < 0) {
        return std::nullopt;
    }
    const char* const value = document.GetValue(section, key, nullptr);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(WithoutSurroundingQuotes(value));
}

std::size_t CopyCut(std::string_view text, char* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) {
        return 0;
    }
    const std::size_t length = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

std::int32_t LeadingDecimalNumber(std::string_view text) {
    std::size_t position = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        position = 1;
    }
    std::uint32_t magnitude = 0;  // wraps modulo 2^32 like the Windows conversion
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[position] - '0');
    }
    const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
    return static_cast<std::int32_t>(bits);
}

}  // namespace

std::int32_t ReadInt(const char* section, const char* key, std::int32_t defaultValue,
                     const char* path) {
    const std::optional<std::string> value = LookUpValue(section, key, path);
    if (!value || value->empty()) {
        return defaultValue;
    }
    return LeadingDecimalNumber(*value);
}

std::size_t ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       std::size_t bufferSize, const char* path) {
    const std::optional<std::string> value = LookUpValue(section, key, path);
    if (value) {
        return CopyCut(*value, buffer, bufferSize);
    }
    return CopyCut(defaultValue != nullptr ? defaultValue : "", buffer, bufferSize);
}

}  // namespace OrvelPlatform::ProfileReader
