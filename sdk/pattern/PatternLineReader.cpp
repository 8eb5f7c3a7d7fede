// Bounded line reading and the small text rules shared by the pattern-file readers.
#include "pattern/PatternLineReader.h"

#include <algorithm>
#include <cctype>
#include <limits>

// Hands out the lines of a stream under a length cap chosen per call, and holds the text helpers
// used on such lines. A pushed-back line is served before the stream, even at its end, and is
// measured against the new caller's cap. A line past the cap sets a lasting state that stops
// further reading from the stream, and its beginning is kept for the report. The helpers work on
// plain ASCII rules and return views into the caller's text where they can, so that text must
// outlive the result.
bool TPatternLineReader::ReadLine(std::size_t maxLength, std::string& line) {
    if (mPushedBack) {
        line = std::move(*mPushedBack);
        mPushedBack.reset();
        if (line.size() <= maxLength) {
            return true;
        }
        mbOverlong = true;
        mOverlongLine = line.substr(0, maxLength);
        return false;
    }
    if (mbOverlong || !mStream.good()) {
        return false;
    }
    // One character more than the cap, so that a line of exactly the cap still fits with room
    // for the terminator the stream writes.
    std::string buffer(maxLength + 1, '\0');
    mStream.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // Measures up to the first zero character, so anything stored after one inside a line is
    // dropped.
    const std::size_t stored = std::char_traits<char>::length(buffer.c_str());
    if (mStream.fail()) {
        // Nothing extracted at the end is the end; anything else is a line past the cap.
        if (mStream.eof() && mStream.gcount() == 0) {
            return false;
        }
        mbOverlong = true;
        mOverlongLine.assign(buffer.c_str(), stored);
        return false;
    }
    line.assign(buffer.c_str(), stored);
    // The stream removes only the line feed, so files with CR LF endings would otherwise keep the
    // carriage return.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// Each skipped line is still held to the cap: an overlong comment ends the reading too.
bool TPatternLineReader::ReadContentLine(std::size_t maxLength, std::string& line) {
    while (ReadLine(maxLength, line)) {
        if (!PatternText::IsBlankOrComment(line)) {
            return true;
        }
    }
    return false;
}

namespace PatternText {

bool IsClosingLine(std::string_view line) {
    return line.find("<\\") != std::string_view::npos;
}

bool IsBlankOrComment(std::string_view line) {
    return line.empty() || line.front() == '/';
}

std::string_view FirstNameRun(std::string_view line) {
    const std::size_t start = line.find_first_not_of("<>");
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = line.find_first_of("<>", start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string_view TagName(std::string_view line, std::size_t maxLength) {
    const std::size_t open = line.find('<');
    if (open == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = line.substr(open + 1);
    // Without a ">" the search gives npos, the largest size, so the minimum falls back to
    // maxLength and substr stops at the line's end. "<SIHSIN><text>" with a cap of 4 gives "SIHS".
    return rest.substr(0, std::min(rest.find('>'), maxLength));
}

namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                   [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
    // An empty part counts as contained; the extra test matters for an empty text, where the
    // search result equals the end.
    return found != text.end() || part.empty();
}

std::string UpperCased(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), UpperAscii);
    return upper;
}

int32_t LeadingInteger(std::string_view text) {
    size_t position = 0;
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
        negative = text[position] == '-';
        ++position;
    }
    int64_t value = 0;
    // One above the 32-bit maximum, so that -2147483648 can still be reached; the positive case is
    // cut back by one below. Capping at each digit keeps long numbers from overflowing.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = std::min(value * 10 + (text[position] - '0'), kLimit);
    }
    value = negative ? -value : std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

}  // namespace PatternText
