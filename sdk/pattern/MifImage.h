// Memory-image (MIF) text of a sequencer program text, for the debug copies of the programs:
// one data word per program line in the byte order the head's memories take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The three memories a program text can be imaged for.
enum class TMifGeometry : uint8_t { mainProgram = 0, loopLevel0 = 1, upperLoopLevels = 2 };

class TMifImage {
public:
    // Lines of this length or more are refused.
    static constexpr std::size_t kMaxLineLength = 512;
    static constexpr const char* kLineTooLong = "Line with more than 512 characters: OUT OF RANGE!";

    // The MIF text of `text` for `geometry`: header, one word line per program line up to the
    // end line ("-1") or the end of the text, a fill line for two or more unused addresses, then
    // "END;". kLineTooLong in its place when a line has kMaxLineLength characters or more.
    std::string Format(std::string_view text, TMifGeometry geometry) const;

    // Line n (from 0) of `text`, without its line end (a line feed or NUL ends a line; the line
    // stops at a carriage return). Empty past the end of the text and for a line too long.
    std::string GetLine(int32_t n, std::string_view text) const;
};
