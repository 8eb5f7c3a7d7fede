// The bytes a readout program text gives the head's sequencer. A text is lines separated by '\n'
// (empty lines do not count); a line starting with '/' is a comment, a line whose leading decimal
// number is negative is an end mark, and any other line is a data line whose 8-character groups
// of binary digits (groups at offsets 0, 9, 18, ... before its first double space) are its bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class TReadoutProgramText {
public:
    enum class TLineKind { Comment, EndMark, Data };
    // What an end mark does: ends the program, or is passed over like a comment.
    enum class TEndMarks { EndTheProgram, AreSkipped };

    using TLine = std::vector<uint8_t>;

    // Keeps the view; the text must outlive this object.
    explicit TReadoutProgramText(std::string_view text) : mText(text) {}

    static TLineKind KindOf(std::string_view line);
    // The bytes of a data line: none when it has no double space.
    static TLine BytesOfLine(std::string_view line);

    // The data lines in order, up to the first end mark when end marks end the program.
    std::vector<TLine> DataLines(TEndMarks endMarks) const;
    // The bytes of every data line up to the first end mark, one after the other.
    std::vector<uint8_t> ProgramBytes() const;

private:
    static bool HasNegativeLeadingNumber(std::string_view line);

    std::string_view mText;
};
