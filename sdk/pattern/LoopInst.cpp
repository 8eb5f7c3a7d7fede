// Parsing of a loop instruction line.
#include "pattern/LoopInst.h"

#include <cctype>
#include <vector>

namespace {

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The words of the line, split at runs of white space.
std::vector<std::string_view> WordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && IsBlank(line[position])) {
            ++position;
        }
        const size_t start = position;
        while (position < line.size() && !IsBlank(line[position])) {
            ++position;
        }
        if (position > start) {
            words.push_back(line.substr(start, position - start));
        }
    }
    return words;
}

// Base-2 digits: every character doubles the value, a "1" adds one; any other character is a 0
// digit unless `stopAtOther`, which ends the number there. Wraps at 32 bits rather than overflow.
int32_t BinaryValue(std::string_view word, bool stopAtOther) {
    uint32_t value = 0;
    for (const char c : word) {
        if (stopAtOther && c != '0' && c != '1') {
            break;
        }
        value = value * 2u + (c == '1' ? 1u : 0u);
    }
    return static_cast<int32_t>(value);
}

}  // namespace

bool TLoopInst::IsInstructionLine(std::string_view line) {
    TLoopInst instruction;
    return instruction.Parse(line) && !instruction.GetPatternName().empty() && !instruction.IsTag();
}

bool TLoopInst::Parse(std::string_view line) {
    const std::vector<std::string_view> words = WordsOf(line);
    if (!words.empty() && words.front().front() == '\\') {
        return false;
    }
    if (words.empty()) {
        return true;
    }
    SetPatternName(words[0]);
    if (words[0].back() == '>') {
        return true;
    }
    if (words.size() > 1) {
        SetRepeatText(words[1]);
    }
    int32_t* const bitFields[] = {&mControlBits, &mClassFlags, &mCounterFlagsA};
    for (size_t field = 0; field < 3 && field + 2 < words.size(); ++field) {
        *bitFields[field] = BinaryValue(words[field + 2], false);
    }
    if (words.size() > 5) {
        mCounterFlagsB = BinaryValue(words[5], true);
    }
    return true;
}
