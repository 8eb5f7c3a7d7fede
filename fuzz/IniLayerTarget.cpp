// The INI layer that every configuration file goes through (the private-profile reads): the
// input is the file; the first section and key it seems to name are read, as are a few fixed ones.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ScratchFolder.h"
#include "util/ProfileReader.h"

namespace {

// The text between the first '[' and the following ']', and the text before the first '=' of
// the line after it: names the parser is likely to find.
void NamesIn(std::string_view text, std::string& section, std::string& key) {
    const size_t open = text.find('[');
    const size_t close = open == std::string_view::npos ? open : text.find(']', open);
    if (close == std::string_view::npos) {
        return;
    }
    section = std::string(text.substr(open + 1, close - open - 1));
    const size_t lineStart = text.find('\n', close);
    const size_t equals =
        lineStart == std::string_view::npos ? lineStart : text.find('=', lineStart);
    if (equals != std::string_view::npos) {
        key = std::string(text.substr(lineStart + 1, equals - lineStart - 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "profile.ini").string();
    OrvelFuzz::WriteFile(path, data, size);
    std::string section = "System";
    std::string key = "Head";
    NamesIn(std::string_view(reinterpret_cast<const char*>(data), size), section, key);
    char small[8];
    char large[300];
    for (const auto& [s, k] :
         {std::pair{section, key}, std::pair{std::string("Operation"), std::string("Operation")}}) {
        OrvelPlatform::ProfileReader::ReadInt(s.c_str(), k.c_str(), -7, path.c_str());
        OrvelPlatform::ProfileReader::ReadString(s.c_str(), k.c_str(), "none", small, sizeof small,
                                                 path.c_str());
        OrvelPlatform::ProfileReader::ReadString(s.c_str(), k.c_str(), nullptr, large, sizeof large,
                                                 path.c_str());
    }
    return 0;
}
