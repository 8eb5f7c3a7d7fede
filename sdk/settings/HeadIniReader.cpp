// The reading rules of a head INI file over the platform's private-profile reads.
#include "settings/HeadIniReader.h"

#include <vector>

#include "settings/HeadIniNumbers.h"
#include "util/ProfileReader.h"

// Reads typed values from one INI file, whose path is the object's only state; each call goes to
// ProfileReader again, so nothing is cached. Integer keys and fixed-width text fields are handed
// straight to it. The other reads fetch the text through Value and pass it to the HeadIniNumbers
// conversions, so a default text is parsed by the same rules as text from the file.
int32_t THeadIniReader::Int(const std::string& section, const std::string& key,
                            int32_t defaultValue) const {
    return OrvelPlatform::ProfileReader::ReadInt(section.c_str(), key.c_str(), defaultValue,
                                                 mPath.c_str());
}

// Writes directly into the caller's field, which must really have width bytes. The returned length
// is dropped, so a cut value is not reported.
void THeadIniReader::Text(const std::string& section, const std::string& key,
                          const char* defaultText, char* field, std::size_t width) const {
    OrvelPlatform::ProfileReader::ReadString(section.c_str(), key.c_str(), defaultText, field,
                                             width, mPath.c_str());
}

std::string THeadIniReader::Value(const std::string& section, const std::string& key,
                                  const char* defaultText, std::size_t maxChars) const {
    // One byte more than maxChars leaves room for the terminator: the default of 255 characters
    // needs a buffer of 256.
    std::vector<char> buffer(maxChars + 1, '\0');
    const std::size_t length = OrvelPlatform::ProfileReader::ReadString(
        section.c_str(), key.c_str(), defaultText, buffer.data(), buffer.size(), mPath.c_str());
    // Relies on the returned length counting the characters written without the terminator.
    return std::string(buffer.data(), length);
}

int32_t THeadIniReader::IntInText(const std::string& section, const std::string& key,
                                  const char* defaultText) const {
    // The default stands in for a missing key, not for a malformed value: with default "5", a
    // value of "abc" gives 0. The temporary string lives until the conversion returns, so the view
    // into it stays valid.
    return HeadIniNumbers::LeadingInteger(Value(section, key, defaultText));
}

float THeadIniReader::FloatInText(const std::string& section, const std::string& key,
                                  const char* defaultText) const {
    return HeadIniNumbers::LeadingFloat(Value(section, key, defaultText));
}

namespace {

// The element type follows from what convert returns. An item without a number becomes 0 and keeps
// its place, so "4,x,6" gives 4, 0, 6, while an empty item vanishes and later ones move up: "4,,6"
// gives 4, 6.
template <typename Convert>
auto ConvertItems(const std::string& text, std::size_t count, Convert convert) {
    std::vector<decltype(convert(std::string_view{}))> values;
    for (std::string_view item : HeadIniNumbers::SplitList(text)) {
        if (values.size() == count) {
            break;
        }
        values.push_back(convert(item));
    }
    return values;
}

}  // namespace

std::vector<int32_t> THeadIniReader::IntList(const std::string& section, const std::string& key,
                                             const char* defaultText, std::size_t count) const {
    return ConvertItems(Value(section, key, defaultText), count, HeadIniNumbers::LeadingInteger);
}

std::vector<float> THeadIniReader::FloatList(const std::string& section, const std::string& key,
                                             const char* defaultText, std::size_t count) const {
    return ConvertItems(Value(section, key, defaultText), count, HeadIniNumbers::LeadingFloat);
}

std::vector<int32_t> THeadIniReader::IntPattern(const std::string& section, const std::string& key,
                                                const char* defaultText, std::size_t count) const {
    // Unlike IntList, this stops at the first item that is no number, so "4,x,6" gives just 4. The
    // result can be shorter than count, and its size must be checked before indexing.
    return HeadIniNumbers::ScanIntegers(Value(section, key, defaultText), count);
}

std::vector<float> THeadIniReader::FloatPattern(const std::string& section, const std::string& key,
                                                const char* defaultText, std::size_t count) const {
    return HeadIniNumbers::ScanFloats(Value(section, key, defaultText), count);
}

std::string IndexedKey(std::string_view pattern, std::initializer_list<int32_t> numbers) {
    std::string key;
    // Four characters per number is just a guess to save reallocations; longer numbers still fit
    // because the string grows.
    key.reserve(pattern.size() + 4 * numbers.size());
    auto number = numbers.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Once the numbers run out, a further "%d" is copied as it stands: "Gain%d_%d" with 10
        // alone gives "Gain10_%d". Surplus numbers are ignored, and a percent sign before any
        // other character is kept.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd' &&
            number != numbers.end()) {
            key += std::to_string(*number++);
            // Steps over the "d"; the loop's own increment steps over the percent sign.
            ++i;
        } else {
            key += pattern[i];
        }
    }
    return key;
}
