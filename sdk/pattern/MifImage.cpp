// Conversion of program texts to MIF text.
#include "pattern/MifImage.h"

#include <array>
#include <cstdio>
#include <optional>

namespace {

struct TGeometry {
    int32_t width;                      // bits of a data word
    int32_t depth;                      // words of the memory
    size_t digits;                      // digits taken from a line
    std::array<int32_t, 6> groupOrder;  // source group of each data group, from 0
    size_t groups;
    size_t dropped;  // digits dropped at the front after reordering
    int addressDigits;
};

constexpr size_t kGroupDigits = 8;

constexpr std::array<TGeometry, 3> kGeometries{{
    {48, 512, 48, {5, 4, 3, 2, 1, 0}, 6, 0, 3},
    {29, 128, 32, {1, 0, 3, 2, 0, 0}, 4, 3, 2},
    {27, 128, 32, {1, 0, 3, 2, 0, 0}, 4, 5, 2},
}};

constexpr std::string_view kLineEnds("\n\0", 2);

// Walks the lines of a text: a line feed or a NUL ends a line.
class TLineWalk {
public:
    explicit TLineWalk(std::string_view text) : mText(text) {}
    // The next line as it stands, or nothing past the end of the text.
    std::optional<std::string_view> Next() {
        if (mStart >= mText.size()) {
            return std::nullopt;
        }
        const size_t end = mText.find_first_of(kLineEnds, mStart);
        const size_t length = end == std::string_view::npos ? mText.size() - mStart : end - mStart;
        const std::string_view line = mText.substr(mStart, length);
        mStart += length + 1;
        return line;
    }

private:
    std::string_view mText;
    size_t mStart = 0;
};

// Line n of the text as it stands, or nothing past the end.
std::optional<std::string_view> RawLine(int32_t n, std::string_view text) {
    if (n < 0) {
        return std::nullopt;
    }
    TLineWalk walk(text);
    std::optional<std::string_view> line = walk.Next();
    for (int32_t index = 0; index < n && line; ++index) {
        line = walk.Next();
    }
    return line;
}

std::string_view UpToCarriageReturn(std::string_view line) {
    return line.substr(0, line.find('\r'));
}

// The data word of one program line: its decimal digits in groups of eight, reordered, less the
// dropped front digits. Missing digits read as zeros.
std::string DataWord(std::string_view line, const TGeometry& geometry) {
    std::string digits;
    for (const char c : line) {
        if (c >= '0' && c <= '9' && digits.size() < geometry.digits) {
            digits += c;
        }
    }
    digits.resize(geometry.digits, '0');
    std::string word;
    for (size_t group = 0; group < geometry.groups; ++group) {
        word.append(digits, static_cast<size_t>(geometry.groupOrder[group]) * kGroupDigits,
                    kGroupDigits);
    }
    return word.substr(geometry.dropped, static_cast<size_t>(geometry.width));
}

}  // namespace

std::string TMifImage::GetLine(int32_t n, std::string_view text) const {
    const std::optional<std::string_view> line = RawLine(n, text);
    if (!line || line->size() >= kMaxLineLength) {
        return {};
    }
    return std::string(UpToCarriageReturn(*line));
}

std::string TMifImage::Format(std::string_view text, TMifGeometry geometryNumber) const {
    const TGeometry& geometry = kGeometries.at(static_cast<size_t>(geometryNumber));
    char header[128];
    std::snprintf(header, sizeof(header),
                  "WIDTH=%d;\nDEPTH=%d;\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=BIN;\nCONTENT BEGIN\n",
                  geometry.width, geometry.depth);
    std::string image = header;
    TLineWalk walk(text);
    int32_t address = 0;
    for (; address < geometry.depth; ++address) {
        const std::optional<std::string_view> line = walk.Next();
        if (!line) {
            break;
        }
        if (line->size() >= kMaxLineLength) {
            return kLineTooLong;
        }
        const std::string_view content = UpToCarriageReturn(*line);
        if (content.find("-1") != std::string_view::npos) {
            break;
        }
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "%0*x : ", geometry.addressDigits,
                      static_cast<uint32_t>(address));
        image += prefix;
        image += DataWord(content, geometry);
        image += ";\n";
    }
    if (geometry.depth - address >= 2) {
        char fill[64];
        std::snprintf(fill, sizeof(fill), "[%0*x..%0*x] : ", geometry.addressDigits,
                      static_cast<uint32_t>(address), geometry.addressDigits,
                      static_cast<uint32_t>(geometry.depth - 1));
        image += fill;
        image += std::string(static_cast<size_t>(geometry.width), '0');
        image += ";\n";
    }
    image += "END;";
    return image;
}
