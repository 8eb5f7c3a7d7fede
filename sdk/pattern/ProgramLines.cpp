// Text forms of the main-program and loop-program lines.
#include "pattern/ProgramLines.h"

#include <algorithm>
#include <cstdio>

namespace ProgramLines {

namespace {

constexpr int32_t kMaxDigits = 62;
constexpr int32_t kGroupDigits = 8;
constexpr int32_t kWordGroups = 6;
constexpr int32_t kLoopAddressRange = 256;

}  // namespace

// Highest bit first. A value too large for the width gives all ones, not its low bits (300 in 8
// digits is "11111111"), and a negative one gives all zeros, so callers must mask or reduce
// beforehand.
std::string ToBitDigits(int64_t value, int32_t digits) {
    digits = std::clamp(digits, 0, kMaxDigits);
    std::string text;
    text.reserve(static_cast<size_t>(digits));
    // With no digits the shift would be by -1; the zero mask is never divided by, as the loop does
    // not run.
    int64_t mask = digits > 0 ? int64_t{1} << (digits - 1) : 0;
    for (int32_t position = 0; position < digits; ++position) {
        if (value / mask > 0) {
            text += '1';
            value -= mask;
        } else {
            text += '0';
        }
        mask /= 2;
    }
    return text;
}

void FormatPatternWordLine(int64_t word, int32_t address, std::string& text) {
    // Masking keeps the low 48 bits and makes the word non-negative, as ToBitDigits needs.
    const std::string digits = ToBitDigits(word & ((int64_t{1} << 48) - 1), 48);
    for (int32_t group = 0; group < kWordGroups; ++group) {
        text.append(digits, static_cast<size_t>(group * kGroupDigits), kGroupDigits);
        text += ' ';
    }
    char trailer[32];
    std::snprintf(trailer, sizeof(trailer), "        %02x\n", static_cast<uint32_t>(address));
    text += trailer;
}

void FormatLoopInstructionLine(int32_t a, int32_t b, int32_t c, int32_t lineNumber,
                               std::string& text) {
    // Carries one page into b: a = 300, b = 2 become 44 and 3. The trailer prints the reduced a.
    if (a >= kLoopAddressRange) {
        a -= kLoopAddressRange;
        b += 1;
    }
    const std::string count = ToBitDigits(c, 2 * kGroupDigits);
    text += ToBitDigits(a, kGroupDigits);
    text += ' ';
    text += ToBitDigits(b, kGroupDigits);
    text += ' ';
    // Low byte first: c = 0x0102 is written as "00000010 00000001".
    text.append(count, kGroupDigits, kGroupDigits);
    text += ' ';
    text.append(count, 0, kGroupDigits);
    // Printed as 32-bit values: a count of -1 shows as ffffffff.
    char trailer[64];
    std::snprintf(trailer, sizeof(trailer), "        %02x %02xh %04x\n",
                  static_cast<uint32_t>(lineNumber), static_cast<uint32_t>(a),
                  static_cast<uint32_t>(c));
    text += trailer;
}

}  // namespace ProgramLines
