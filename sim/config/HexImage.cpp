// Hexadecimal text byte images.
#include "sim/config/HexImage.h"

#include <stdexcept>
#include <string>

#include "sim/config/DescribedFile.h"

namespace OrvelSim {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// Walks the text once, with `at` on the next unread character and `line` counting from 1 for the
// error message. Empty text, or text of only blanks and comments, gives an empty vector.
std::vector<uint8_t> ParseHexImage(std::string_view text) {
    std::vector<uint8_t> bytes;
    size_t line = 1;
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            ++at;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '#' || c == ';') {
            // Stops on the line end without consuming it, so the branch above still counts the
            // line.
            while (at < text.size() && text[at] != '\n') {
                ++at;
            }
        } else {
            // Only white space ends a token, so a comment mark straight after the digits belongs
            // to it: "A0#x" is refused, "A0 #x" is not.
            size_t end = at;
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' &&
                   text[end] != '\r' && text[end] != '\n') {
                ++end;
            }
            const std::string_view token = text.substr(at, end - at);
            // The size is tested before the two characters are read; "0xA0" fails here too.
            if (token.size() != 2 || HexDigit(token[0]) < 0 || HexDigit(token[1]) < 0) {
                throw std::runtime_error("hex image line " + std::to_string(line) +
                                         ": expected two hex digits, found \"" +
                                         std::string(token) + "\"");
            }
            // "B8" gives 11 * 16 + 8 = 184.
            bytes.push_back(static_cast<uint8_t>(HexDigit(token[0]) * 16 + HexDigit(token[1])));
            at = end;
        }
    }
    return bytes;
}

std::vector<uint8_t> ReadHexImageFile(const std::filesystem::path& file) {
    std::string text;
    try {
        text = ReadDescribedFile(file);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("cannot read hex image: ") + error.what());
    }
    // Parsed outside the try block, so a bad token's message keeps its own wording without the
    // prefix.
    return ParseHexImage(text);
}

}  // namespace OrvelSim
