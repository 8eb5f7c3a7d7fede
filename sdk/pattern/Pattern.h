// A named pattern of a channel pattern file: 48-bit rows that, completed with flag bits and a
// timing code, become the 64-bit instruction words of the head's pattern memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pattern/ElementArrays.h"

class TPatternLineReader;

// What the owning generator contributes to a pattern's instruction words and durations: the
// settings of its last build. Always those of the generator that holds the pattern.
struct TPatternWordRules {
    float clockPeriod = 25.0f;  // nanoseconds
    std::string_view headModel;
    bool bit4Enable = false;
    int32_t outputCount = 0;
    int32_t triggerMode = 0;
    bool isDravo = false;
    bool isUSBQuell = false;
    bool isYsoltCCD = false;
};

class TPattern {
public:
    // Rows of a pattern file hold at most this many characters.
    static constexpr std::size_t kMaxRowLength = 254;
    static constexpr std::size_t kMaxNameLength = 259;
    // Clock periods below this (ns) spread the timing code over the words.
    static constexpr float kFastClockPeriod = 13.0f;

    explicit TPattern(std::string_view name) : mName(name.substr(0, kMaxNameLength)) {}

    // Reads the rows that follow the pattern's header line, up to the row whose fourth character
    // is "1", a closing line, a line beginning with a negative number, or the end of the reading.
    // Rows past the 129th are counted but not stored (their words are built on zero).
    void ReadWords(TPatternLineReader& reader);
    // Appends one 48-bit row value, counted like a row read from the file.
    void AddWord(int64_t word);

    // Destroys the stored words; the word count stays.
    void ClearWords() { mWords.Flush(); }

    // Instruction word n (from 1) under `rules`: 0, or 1 when n is outside 1 to the count.
    int32_t GetWord(int32_t n, const TPatternWordRules& rules, int64_t& word) const;
    // Seconds the pattern lasts under `rules`: each word T[k] + 1 clock periods.
    float GetDuration(const TPatternWordRules& rules) const;

    // The nine control flags in this order: control6, control0, control1, control2, control7,
    // control8, control9, control10, control11.
    void SetControlFlags(int32_t c6, int32_t c0, int32_t c1, int32_t c2, int32_t c7, int32_t c8,
                         int32_t c9, int32_t c10, int32_t c11);
    // Sets the nine flags from the bits 0, 1, 2, 6, 7, 8, 9, 10, 11 of an instruction's control
    // bits.
    void SetControlFlagsFromBits(int32_t controlBits);
    // Whether the nine flags equal those bits.
    bool HasControlFlagsOfBits(int32_t controlBits) const;
    void SetTimingCode(int32_t code) { mTimingCode = code; }
    int32_t GetTimingCode() const { return mTimingCode; }

    const std::string& GetName() const { return mName; }
    int32_t GetWordCount() const { return mWordCount; }

private:
    int32_t TimingCodeOfWord(int32_t n, const TPatternWordRules& rules) const;
    bool HasPixelDumpFlag(const TPatternWordRules& rules) const;

    int32_t mControl6 = 0;
    int32_t mControl0 = 0;
    int32_t mControl1 = 0;
    int32_t mControl2 = 0;
    int32_t mTimingCode = 0;
    int32_t mControl7 = 0;
    int32_t mControl8 = 0;
    int32_t mControl9 = 0;
    int32_t mControl10 = 0;
    int32_t mControl11 = 0;
    std::string mName;
    int32_t mWordCount = 0;
    BSArrayAsVector mWords;
};
