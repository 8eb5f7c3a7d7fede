// One loop instruction of a master pattern file: run a named pattern (or, above loop level 0, a
// named block of the level below) a number of times, with control, class and counter bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TLoopInst {
public:
    // Longest name and repeat word kept (the rest is cut).
    static constexpr std::size_t kMaxTextLength = 31;

    // Fills the fields from an instruction line: pattern name, repeat word, then four words of
    // binary digits (control bits, class flags, counter groups A and B). Words missing from the
    // line leave their fields as they are; a first word ending in ">" is a tag and the line
    // carries nothing else. False for a line whose first non-blank character is a backslash.
    bool Parse(std::string_view line);

    // A tag word labels a place in a block; it runs nothing.
    bool IsTag() const { return !mPatternName.empty() && mPatternName.back() == '>'; }
    // Whether a block line holds an instruction: not a backslash note, not a tag word.
    static bool IsInstructionLine(std::string_view line);

    const std::string& GetPatternName() const { return mPatternName; }
    const std::string& GetRepeatText() const { return mRepeatText; }
    int32_t GetControlBits() const { return mControlBits; }
    int32_t GetClassFlags() const { return mClassFlags; }
    int32_t GetCounterFlagsA() const { return mCounterFlagsA; }
    int32_t GetCounterFlagsB() const { return mCounterFlagsB; }

    void SetPatternName(std::string_view name) { mPatternName = name.substr(0, kMaxTextLength); }
    void SetRepeatText(std::string_view text) { mRepeatText = text.substr(0, kMaxTextLength); }
    void SetControlBits(int32_t bits) { mControlBits = bits; }

private:
    std::string mRepeatText;
    int32_t mControlBits = 0;
    int32_t mClassFlags = 0;
    int32_t mCounterFlagsA = 0;
    int32_t mCounterFlagsB = 0;
    std::string mPatternName;
};
