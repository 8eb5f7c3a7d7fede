// The reading rules of a head INI file: every key of the head description is read as an integer,
// a text cut to its field, a number in text, a comma list or a comma-separated pattern, over the
// platform's private-profile reads (names without regard to case, defaults for missing keys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class THeadIniReader {
public:
    // Values read as text keep at most this many characters.
    static constexpr std::size_t kValueChars = 255;

    explicit THeadIniReader(std::string path) : mPath(std::move(path)) {}

    const std::string& Path() const { return mPath; }

    // An integer key: the leading decimal integer, `defaultValue` when the key is missing or
    // empty. The caller keeps the low bits its field holds.
    int32_t Int(const std::string& section, const std::string& key, int32_t defaultValue) const;

    // A text key straight into a field of `width` bytes: cut to width - 1 characters and
    // terminated; `defaultText` when the key is missing.
    void Text(const std::string& section, const std::string& key, const char* defaultText,
              char* field, std::size_t width) const;
    template <std::size_t Size>
    void Text(const std::string& section, const std::string& key, const char* defaultText,
              char (&field)[Size]) const {
        Text(section, key, defaultText, field, Size);
    }

    // The value as text of at most `maxChars` characters, or `defaultText` (cut the same way).
    std::string Value(const std::string& section, const std::string& key, const char* defaultText,
                      std::size_t maxChars = kValueChars) const;

    // A number in text: the value's leading decimal integer or float, 0 when it has none.
    int32_t IntInText(const std::string& section, const std::string& key,
                      const char* defaultText) const;
    float FloatInText(const std::string& section, const std::string& key,
                      const char* defaultText) const;

    // A comma list: its items from the left, each converted as a number in text; at most
    // `count` items (surplus ones are ignored, missing ones are simply not there).
    std::vector<int32_t> IntList(const std::string& section, const std::string& key,
                                 const char* defaultText, std::size_t count) const;
    std::vector<float> FloatList(const std::string& section, const std::string& key,
                                 const char* defaultText, std::size_t count) const;

    // A pattern of `count` comma-separated numbers: the items up to the first that does not
    // parse.
    std::vector<int32_t> IntPattern(const std::string& section, const std::string& key,
                                    const char* defaultText, std::size_t count) const;
    std::vector<float> FloatPattern(const std::string& section, const std::string& key,
                                    const char* defaultText, std::size_t count) const;

private:
    std::string mPath;
};

// An indexed key name: each "%d" of `pattern` replaced by the next of `numbers` in decimal,
// without leading zeros ("ChNormal%d%d" with 2 and 3 gives "ChNormal23").
std::string IndexedKey(std::string_view pattern, std::initializer_list<int32_t> numbers);
