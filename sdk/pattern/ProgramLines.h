// The two line forms of the sequencer program texts: a main-program line (one 48-bit pattern
// word and its address) and a loop-program line (address, flags, count and line number).
#pragma once

#include <cstdint>
#include <string>

namespace ProgramLines {

// `digits` base-2 digits of `value`, most significant first: a negative value gives zeros, a
// value of 2^digits or more gives ones. At most 62 digits.
std::string ToBitDigits(int64_t value, int32_t digits);

// Appends bits 47 to 0 of `word` in six groups of eight, each followed by a blank, then eight
// blanks, `address` in lower-case hexadecimal (at least two digits) and a line feed.
void FormatPatternWordLine(int64_t word, int32_t address, std::string& text);

// Appends the loop word (a, b, c) with its line number: an address a of 256 or more gives 256
// to b; the groups are a, b, then c's low and high byte; the trailer repeats line, a and c in
// hexadecimal.
void FormatLoopInstructionLine(int32_t a, int32_t b, int32_t c, int32_t lineNumber,
                               std::string& text);

// The line that ends every program text.
inline constexpr const char* kEndLine = "-1\n";

}  // namespace ProgramLines
