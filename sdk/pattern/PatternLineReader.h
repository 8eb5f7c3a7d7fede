// Line-by-line reading of a pattern or master file for the element readers and loaders: each
// reader caps its lines, and a line past the cap ends the reading as the end of the file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

class TPatternLineReader {
public:
    explicit TPatternLineReader(std::istream& stream) : mStream(stream) {}

    // The next line, without its line feed (and a carriage return before it), when it has at
    // most `maxLength` characters. False at the end of the stream, or at a longer line: that
    // line is kept for the report (OverlongLine) and every later read fails too.
    bool ReadLine(std::size_t maxLength, std::string& line);
    // As ReadLine, passing over empty lines and comments.
    bool ReadContentLine(std::size_t maxLength, std::string& line);
    // `line` is handed out again by the next read.
    void UnreadLine(std::string line) { mPushedBack = std::move(line); }

    // A line past its reader's cap ended the reading.
    bool IsOverlong() const { return mbOverlong; }
    // The first characters of that line (as many as the cap admitted).
    std::string_view OverlongLine() const { return mOverlongLine; }

private:
    std::istream& mStream;
    std::optional<std::string> mPushedBack;
    std::string mOverlongLine;
    bool mbOverlong = false;
};

namespace PatternText {

// A line holding "<\" anywhere closes a block.
bool IsClosingLine(std::string_view line);
// Empty lines and lines beginning with "/" carry nothing.
bool IsBlankOrComment(std::string_view line);
// The first run of characters free of "<" and ">" ("SIHSIN" of "<SIHSIN><text>"); empty when
// the line has none.
std::string_view FirstNameRun(std::string_view line);
// The text between the line's first "<" and the next ">" (to the end of the line without
// one), cut to `maxLength` characters.
std::string_view TagName(std::string_view line, std::size_t maxLength);
// ASCII comparison ignoring letter case.
bool EqualsIgnoringCase(std::string_view left, std::string_view right);
bool ContainsIgnoringCase(std::string_view text, std::string_view part);
std::string UpperCased(std::string_view text);
// A signed decimal number after leading white space, up to the first other character; no
// digits read as 0. Saturates at the 32-bit limits.
int32_t LeadingInteger(std::string_view text);

}  // namespace PatternText
