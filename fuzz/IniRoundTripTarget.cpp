// The SDK's INI document written, saved and read back as the SDK reads such files (the profile
// reader). Input: writes until the end, each one byte of kind (modulo 3: a text, a number, a
// yes-or-no) and three texts ended by a zero byte: section, key and value (the value's first byte
// gives the number or the yes-or-no). Each write the document takes must read back from the saved
// file under its section and key, with its value; anything else aborts. Names and values that the
// reader trims or unquotes by design (leading or trailing blanks, quotes, control characters, long
// texts) are written but not compared.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "ScratchFolder.h"
#include "util/OrvelIniParser.h"
#include "util/ProfileReader.h"

namespace {

constexpr size_t kLongest = 200;

std::string_view NextText(std::string_view& input) {
    const size_t end = std::min(input.find('\0'), input.size());
    const std::string_view text = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return text;
}

// A text the reader gives back exactly as it was written.
bool Comparable(std::string_view text) {
    return !text.empty() && text.size() < kLongest && text.front() != ' ' && text.back() != ' ' &&
           text.front() != '"' && text.front() != '\'' &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x21; });
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    TOrvelIniParser document;
    // The last value of each written name, found without regard to case as the reader finds it;
    // empty when it is not compared.
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> written;
    while (!input.empty()) {
        const uint8_t kind = static_cast<uint8_t>(input.front()) % 3;
        input.remove_prefix(1);
        const std::string section(NextText(input));
        const std::string key(NextText(input));
        const std::string value(NextText(input));
        std::string expected;
        int result = TOrvelIniParser::kRefused;
        if (kind == 0) {
            result = document.WriteString(section.c_str(), key.c_str(), value.c_str());
            expected = value;
        } else if (kind == 1) {
            const int32_t number = value.empty() ? 0 : static_cast<int8_t>(value[0]) * 1000;
            result = document.WriteLong(section.c_str(), key.c_str(), number);
            expected = std::to_string(number);
        } else {
            const bool yes = !value.empty() && (value[0] & 1) != 0;
            result = document.WriteBoolean(section.c_str(), key.c_str(), yes);
            expected = yes ? "true" : "false";
        }
        if (result != TOrvelIniParser::kDone) {
            continue;
        }
        const bool comparable = Comparable(section) && Comparable(key) && Comparable(expected);
        written[{Lower(section), Lower(key)}] = {comparable ? section + '\n' + key : "",
                                                 comparable ? expected : ""};
    }
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "document.ini").string();
    if (written.empty() || document.Save(path.c_str()) != TOrvelIniParser::kDone) {
        return 0;
    }
    for (const auto& [name, last] : written) {
        if (last.first.empty()) {
            continue;
        }
        const size_t split = last.first.find('\n');
        const std::string section = last.first.substr(0, split);
        const std::string key = last.first.substr(split + 1);
        char value[kLongest + 1];
        OrvelPlatform::ProfileReader::ReadString(section.c_str(), key.c_str(), "\x01", value,
                                                 sizeof value, path.c_str());
        if (last.second != value) {
            std::abort();
        }
    }
    return 0;
}
