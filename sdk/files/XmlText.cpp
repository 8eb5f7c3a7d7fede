// Repair of arbitrary 8-bit text for the SIF metadata block.
#include "files/XmlText.h"

#include <cstdint>

namespace OrvelFiles {

namespace {

// Turns arbitrary bytes into UTF-8 holding only characters XML 1.0 allows. ToXmlText consumes its
// input from the front, asking DecodeUtf8 for one sequence at a time. A valid sequence is copied
// or replaced as a whole, while a byte that starts none is re-encoded alone.
constexpr char kReplacement = '?';

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `text` (shortest form, no surrogate,
// at most U+10FFFF) and its code point; 0 when the bytes there are not one.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    // Needs a non-empty text, which the loop in ToXmlText ensures.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte)) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte
    // sequence must reach.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Only for bytes from 0x80 up; ASCII always decodes as a sequence of length 1. Example: 0xE9
// becomes C3 A9.
void AppendLatin1(std::string& out, unsigned char byte) {
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

std::string ToXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(text, codePoint);
        if (length == 0) {
            AppendLatin1(out, static_cast<unsigned char>(text[0]));
            // Drops one byte only, so the bytes after a broken lead are still tried as sequences
            // of their own.
            text.remove_prefix(1);
            continue;
        }
        if (!IsXmlChar(codePoint)) {
            // One mark per character, not per byte: the three bytes of U+FFFE give a single '?'.
            out += kReplacement;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace OrvelFiles
