// Rows, instruction words and durations of a pattern.
#include "pattern/Pattern.h"

#include <limits>

#include "pattern/PatternGeneratorProgram.h"
#include "pattern/PatternLineReader.h"

namespace {

constexpr int kTopRowBit = 47;
// The row whose fourth character is "1" (bit 44) is the pattern's last.
constexpr size_t kLastRowMarkPosition = 3;

// Instruction-word bits the pattern's flags set.
constexpr int kBit4Control8 = 4;
constexpr int kBit8Control0 = 8;
constexpr int kBit9Control1 = 9;
constexpr int kBit13Control2 = 13;
constexpr int kBit14Control7 = 14;
constexpr int kBit17Control10 = 17;
constexpr int kBit25Control6 = 25;
constexpr int kBit28PixelDump = 28;
constexpr int kTimingCodeShift = 40;
constexpr int64_t kTimingCodeMask = 0xF;

// The row's digits from bit 47 down: tabs are passed over, any other character than "0" or "1"
// ends them, digits past the 48th set nothing.
int64_t RowValue(std::string_view line) {
    int64_t word = 0;
    int bit = kTopRowBit;
    for (const char c : line) {
        if (c == '\t') {
            continue;
        }
        if (c != '0' && c != '1') {
            break;
        }
        if (c == '1' && bit >= 0) {
            word |= int64_t{1} << bit;
        }
        --bit;
    }
    return word;
}

int64_t FlagBit(int32_t flag, int bit) {
    return static_cast<int64_t>(flag) << bit;
}

bool BitOf(int32_t bits, int bit) {
    return ((bits >> bit) & 1) != 0;
}

}  // namespace

void TPattern::ReadWords(TPatternLineReader& reader) {
    std::string line;
    while (reader.ReadLine(kMaxRowLength, line)) {
        if (!line.empty() && line.front() == '/') {
            continue;
        }
        if (PatternText::IsClosingLine(line) || PatternText::LeadingInteger(line) < 0) {
            return;
        }
        AddWord(RowValue(line));
        if (line.size() > kLastRowMarkPosition && line[kLastRowMarkPosition] == '1') {
            return;
        }
    }
}

void TPattern::AddWord(int64_t word) {
    mWords.Add(word);
    if (mWordCount < std::numeric_limits<int32_t>::max()) {
        ++mWordCount;
    }
}

void TPattern::SetControlFlags(int32_t c6, int32_t c0, int32_t c1, int32_t c2, int32_t c7,
                               int32_t c8, int32_t c9, int32_t c10, int32_t c11) {
    mControl6 = c6;
    mControl0 = c0;
    mControl1 = c1;
    mControl2 = c2;
    mControl7 = c7;
    mControl8 = c8;
    mControl9 = c9;
    mControl10 = c10;
    mControl11 = c11;
}

void TPattern::SetControlFlagsFromBits(int32_t bits) {
    SetControlFlags(BitOf(bits, 6), BitOf(bits, 0), BitOf(bits, 1), BitOf(bits, 2), BitOf(bits, 7),
                    BitOf(bits, 8), BitOf(bits, 9), BitOf(bits, 10), BitOf(bits, 11));
}

bool TPattern::HasControlFlagsOfBits(int32_t bits) const {
    return mControl0 == BitOf(bits, 0) && mControl1 == BitOf(bits, 1) &&
           mControl2 == BitOf(bits, 2) && mControl6 == BitOf(bits, 6) &&
           mControl7 == BitOf(bits, 7) && mControl8 == BitOf(bits, 8) &&
           mControl9 == BitOf(bits, 9) && mControl10 == BitOf(bits, 10) &&
           mControl11 == BitOf(bits, 11);
}

// On fast clocks the code is spread: with a code below the word count the first `code` words
// get 1, otherwise every word gets code - count + 1.
int32_t TPattern::TimingCodeOfWord(int32_t n, const TPatternWordRules& rules) const {
    if (rules.clockPeriod >= kFastClockPeriod) {
        return mTimingCode;
    }
    if (mTimingCode < mWordCount) {
        return n <= mTimingCode ? 1 : 0;
    }
    return static_cast<int32_t>(int64_t{mTimingCode} - mWordCount + 1);
}

// Bit 28 marks pixel-dump patterns and patterns without either dump control; Ysolt sensors take
// it inverted.
bool TPattern::HasPixelDumpFlag(const TPatternWordRules& rules) const {
    const bool flag =
        PatternText::ContainsIgnoringCase(mName, "PDT") || (mControl2 <= 0 && mControl11 <= 0);
    return rules.isYsoltCCD ? !flag : flag;
}

int32_t TPattern::GetWord(int32_t n, const TPatternWordRules& rules, int64_t& word) const {
    if (n < 1 || n > mWordCount) {
        return 1;
    }
    int64_t w = mWords.At(n - 1);
    if ((rules.isDravo || rules.isYsoltCCD) &&
        PatternText::ContainsIgnoringCase(rules.headModel, "LD,DD") && HasPixelDumpFlag(rules)) {
        w |= int64_t{1} << kBit28PixelDump;
    }
    w |= FlagBit(mControl2, kBit13Control2) | FlagBit(mControl7, kBit14Control7);
    constexpr int32_t kExternalExposureModes[] = {7, 8, 11, 13};
    bool externalExposure = false;
    for (const int32_t mode : kExternalExposureModes) {
        externalExposure = externalExposure || rules.triggerMode == mode;
    }
    if (rules.bit4Enable || rules.outputCount > 3 || externalExposure) {
        w |= FlagBit(mControl8, kBit4Control8);
    }
    if (rules.isUSBQuell || rules.triggerMode == 1) {
        w |= FlagBit(mControl10, kBit17Control10);
    }
    w |= FlagBit(mControl0, kBit8Control0) | FlagBit(mControl6, kBit25Control6) |
         FlagBit(mControl1, kBit9Control1);
    // The code field has four bits: a larger or negative code must not spill into the row bits.
    w |= (int64_t{TimingCodeOfWord(n, rules)} & kTimingCodeMask) << kTimingCodeShift;
    word = w;
    return 0;
}

float TPattern::GetDuration(const TPatternWordRules& rules) const {
    uint64_t periods = 0;
    for (int32_t n = 1; n <= mWordCount; ++n) {
        int64_t word = 0;
        if (GetWord(n, rules, word) == 0) {
            const auto code = static_cast<uint32_t>((word >> kTimingCodeShift) & kTimingCodeMask);
            periods += PatternTiming::ClockPeriodsOfTimingCode(code);
        }
    }
    return static_cast<float>(static_cast<double>(periods) * rules.clockPeriod * 1e-9);
}
