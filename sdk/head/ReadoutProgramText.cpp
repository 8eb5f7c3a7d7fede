// Parsing of readout program texts into sequencer bytes.
#include "head/ReadoutProgramText.h"

#include <cctype>

namespace {

// Turns program text into bytes in three layers. DataLines cuts the text at newlines and asks
// KindOf what each line is, BytesOfLine turns a data line's binary groups into bytes, and
// ProgramBytes joins those lines into one flat sequence. Lines are handled as views into the
// caller's text, and only the resulting bytes are copied.
constexpr std::size_t kGroupLength = 8;
constexpr std::size_t kGroupPitch = 9;  // a group and its separator

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

uint8_t GroupValue(std::string_view group) {
    uint8_t value = 0;
    for (const char c : group) {
        // Most significant bit first: "10000001" gives 129. Any character other than '1' counts as
        // a 0 bit.
        value = static_cast<uint8_t>((value << 1) | (c == '1' ? 1 : 0));
    }
    return value;
}

}  // namespace

// Read as a decimal integer is read: white space, a sign, digits; "-0" is not negative.
bool TReadoutProgramText::HasNegativeLeadingNumber(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) {
        ++at;
    }
    if (at >= line.size() || line[at] != '-') {
        return false;
    }
    // One nonzero digit settles it, so "-05" is negative, while "-0" and a lone "-" are not. No
    // number is built, so a long digit string cannot overflow.
    for (++at; at < line.size() && IsDigit(line[at]); ++at) {
        if (line[at] != '0') {
            return true;
        }
    }
    return false;
}

TReadoutProgramText::TLineKind TReadoutProgramText::KindOf(std::string_view line) {
    // Only the very first character makes a comment; a slash after leading blanks does not.
    if (!line.empty() && line.front() == '/') {
        return TLineKind::Comment;
    }
    return HasNegativeLeadingNumber(line) ? TLineKind::EndMark : TLineKind::Data;
}

// A group at offset p counts while p + 8 < d + 2, d being the offset of the first double space.
TReadoutProgramText::TLine TReadoutProgramText::BytesOfLine(std::string_view line) {
    TLine bytes;
    const std::size_t doubleSpace = line.find("  ");
    if (doubleSpace == std::string_view::npos) {
        return bytes;
    }
    // For "10000001 00000011  x" the double space is at 17, so offsets 0 (8 < 19) and 9 (17 < 19)
    // count and 18 (26 < 19) does not, giving 129 and 3. The bound also keeps every group inside
    // the line, so substr returns a full 8 characters.
    for (std::size_t at = 0; at + kGroupLength < doubleSpace + 2; at += kGroupPitch) {
        bytes.push_back(GroupValue(line.substr(at, kGroupLength)));
    }
    return bytes;
}

std::vector<TReadoutProgramText::TLine> TReadoutProgramText::DataLines(TEndMarks endMarks) const {
    std::vector<TLine> lines;
    std::string_view rest = mText;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline leaves nothing to read, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        const TLineKind kind = KindOf(line);
        if (kind == TLineKind::EndMark && endMarks == TEndMarks::EndTheProgram) {
            break;
        }
        if (kind == TLineKind::Data) {
            // A data line without a double space still adds an entry, an empty one, so entries
            // match data lines one to one.
            lines.push_back(BytesOfLine(line));
        }
    }
    return lines;
}

std::vector<uint8_t> TReadoutProgramText::ProgramBytes() const {
    std::vector<uint8_t> bytes;
    for (const TLine& line : DataLines(TEndMarks::EndTheProgram)) {
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    return bytes;
}
