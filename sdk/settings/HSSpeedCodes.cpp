// Speed-code tables of pattern-file names and the reader of the "hs-exp" speed section.
#include "settings/HSSpeedCodes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/AcqData.h"
#include "util/ConfigFile.h"

namespace {

constexpr std::int32_t kDefaultBitDepth = 14;
constexpr std::size_t kFixedTableClearedEntries = 4;
constexpr std::size_t kMaxSectionLineLength = 255;
constexpr std::string_view kSectionTagPrefix = "hs-exp";
constexpr std::string_view kInversionDelayTag = "noid";
constexpr std::string_view kSecondAmplifierMark = "-HR";
constexpr std::string_view kDigitizationKey = "Digitization";

enum class SectionRead : std::uint8_t { None, EMAmplifier, BothAmplifiers };

// What one letter of a code version gives: fixed speeds, or a read of the speed section.
struct SpeedCodeRule {
    char letter;          // upper case
    SectionRead section;  // None: the fixed speeds below
    bool sorted;          // section speeds sorted ascending afterwards
    std::int32_t bitDepth;
    std::int32_t count;
    std::array<float, 4> speeds;
};

constexpr SpeedCodeRule Fixed(char letter, std::int32_t bitDepth, std::int32_t count,
                              std::array<float, 4> speeds) {
    return {letter, SectionRead::None, false, bitDepth, count, speeds};
}

constexpr SpeedCodeRule Section(char letter, SectionRead section, bool sorted) {
    return {letter, section, sorted, kDefaultBitDepth, 0, {}};
}

constexpr SectionRead kEM = SectionRead::EMAmplifier;
constexpr SectionRead kBoth = SectionRead::BothAmplifiers;

constexpr std::array kVersion1Rules{
    Fixed('B', 16, 1, {5.0f}), Section('C', kBoth, true), Section('H', kEM, false),
    Section('I', kEM, false),  Section('J', kEM, false),
};

constexpr std::array kVersion2Rules{
    Fixed('A', 14, 1, {5.0f}),
    Fixed('B', 14, 1, {10.0f}),
    Fixed('C', 14, 3, {5.0f, 3.0f, 1.0f}),
    Fixed('D', 14, 3, {5.0f, 3.0f, 1.0f}),
    Fixed('E', 14, 4, {10.0f, 5.0f, 3.0f, 1.0f}),
    Fixed('F', 14, 4, {25.0f, 18.75f, 12.5f, 6.25f}),
    Fixed('H', 14, 1, {12.5f}),
    Fixed('J', 14, 4, {35.0f, 27.0f, 13.0f, 5.0f}),
    Fixed('K', 14, 4, {54.0f, 35.0f, 27.0f, 13.0f}),
    Fixed('L', 14, 1, {5.0f}),
    Fixed('M', 16, 1, {1.0f}),
    Section('N', kBoth, true),
};

constexpr std::array kVersion3Rules{
    Fixed('A', 16, 1, {1.0f}),
    Fixed('B', 16, 4, {5.0f, 3.0f, 1.0f, 0.5f}),
    Fixed('G', 16, 1, {0.05f}),
    Section('P', kBoth, false),
};

constexpr std::array kVersion4Rules{
    Fixed('A', 18, 4, {0.2f, 0.1f, 0.05f, 0.025f}),
    Fixed('B', 18, 4, {0.2f, 0.1f, 0.05f, 0.025f}),
    Fixed('C', 16, 3, {0.1f, 0.05f, 0.033f}),
    Fixed('D', 16, 2, {0.1f, 0.05f}),
    Fixed('E', 16, 1, {0.1f}),
    Fixed('F', 16, 1, {3.0f}),
    Fixed('G', 16, 2, {2.5f, 1.0f}),
    Fixed('H', 16, 4, {5.0f, 3.0f, 1.0f, 0.05f}),
    Fixed('I', 16, 2, {0.2f, 0.1f}),
    Fixed('K', 16, 4, {1.48f, 0.4f, 0.13f, 0.035f}),
    Fixed('L', 14, 2, {20.0f, 10.0f}),
    Fixed('M', 16, 4, {1.48f, 0.4f, 0.13f, 0.035f}),
    Fixed('N', 16, 4, {5.0f, 3.0f, 1.0f, 0.1f}),
    Fixed('X', 16, 4, {5.0f, 2.5f, 1.0f, 0.05f}),
    Section('P', kBoth, false),
};

struct SpeedCodeVersion {
    std::span<const SpeedCodeRule> rules;
    SpeedCodeRule otherLetters;
};

constexpr std::array<SpeedCodeVersion, 4> kSpeedCodeVersions{{
    {kVersion1Rules, Section('\0', kEM, true)},
    {kVersion2Rules, Section('\0', kEM, false)},
    {kVersion3Rules, Section('\0', kEM, false)},
    {kVersion4Rules, Section('\0', kEM, false)},
}};

constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
    return lowered;
}

const SpeedCodeRule& FindRule(const SpeedCodeVersion& version, char letter) {
    const char wanted = UpperAscii(letter);
    const auto rule = std::ranges::find(version.rules, wanted, &SpeedCodeRule::letter);
    return rule != version.rules.end() ? *rule : version.otherLetters;
}

// The code of a pattern-file name: the version digit and the letter as written.
struct SpeedCode {
    char version = '2';
    char letter = 'A';
};

std::string_view BaseNameWithoutExtension(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string_view::npos) {
        path.remove_prefix(separator + 1);
    }
    const std::size_t dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        path = path.substr(0, dot);
    }
    return path;
}

// The n-th (from 0) non-empty piece of `text` between `separators`, as strtok would give it.
std::optional<std::string_view> Piece(std::string_view text, std::string_view separators,
                                      int index) {
    std::size_t position = 0;
    for (int piece = 0;; ++piece) {
        const std::size_t start = text.find_first_not_of(separators, position);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (piece == index) {
            return text.substr(start, end - start);
        }
        position = end;
    }
}

SpeedCode SpeedCodeOf(std::string_view fileName) {
    const auto code = Piece(BaseNameWithoutExtension(fileName), "_", 1);
    if (!code) {
        return {};
    }
    return {code->front(), code->size() > 1 ? (*code)[1] : '\0'};
}

// "hs-exp" and the code in lower case (the code 4P gives "hs-exp4p").
std::string SectionTagOf(const SpeedCode& code) {
    std::string tag(kSectionTagPrefix);
    tag += LowerAscii(code.version);
    if (code.letter != '\0') {
        tag += LowerAscii(code.letter);
    }
    return tag;
}

std::string_view SkipBlanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// A speed in MHz at the start of `text`; only finite positive speeds are speeds.
std::optional<float> LeadingSpeed(std::string_view text) {
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || !std::isfinite(value) || value <= 0.0f) {
        return std::nullopt;
    }
    return value;
}

// A decimal integer at the start of `text` (blanks and a sign allowed, the rest ignored).
std::optional<std::int32_t> LeadingInteger(std::string_view text) {
    text = SkipBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

// Reads one line into `line`, keeping at most kMaxSectionLineLength characters of it (the rest
// of a longer line is skipped) and dropping a carriage return before the line feed. False at
// the end of the stream.
bool ReadBoundedLine(std::istream& in, std::string& line) {
    std::array<char, kMaxSectionLineLength + 1> buffer{};
    in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad() || (in.fail() && in.gcount() == 0)) {
        return false;
    }
    if (in.fail()) {
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    line.assign(buffer.data());
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The text that follows the first occurrence of `part` in `text`.
std::string_view After(std::string_view text, std::string_view part) {
    return text.substr(text.find(part) + part.size());
}

// One pass over a pattern file, collecting the speeds of one section.
class SpeedSectionReader {
public:
    SpeedSectionReader(TAcqData& acqData, std::string sectionTag, bool bothAmplifiers,
                       std::span<float> speeds)
        : mAcqData(acqData),
          mSectionTag(std::move(sectionTag)),
          mBothAmplifiers(bothAmplifiers),
          mSpeeds(speeds) {}

    void Read(std::istream& in) {
        std::string line;
        while (ReadBoundedLine(in, line)) {
            if (line.empty() || line.front() == '/') {
                continue;
            }
            if (Contains(line, "<") && !Contains(line, "<\\")) {
                ReadTagLine(line, in);
            } else if (Contains(line, kDigitizationKey)) {
                ReadDigitization(line);
            }
        }
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(mCount); }
    std::int32_t BitDepth() const { return mBitDepth; }

private:
    void ReadTagLine(std::string_view line, std::istream& in) {
        const bool secondAmplifier = Contains(line, kSecondAmplifierMark);
        if (secondAmplifier && !mBothAmplifiers) {
            return;
        }
        const auto tag = Piece(line, "<>", 0);
        if (!tag) {
            return;  // a line of angle brackets only
        }
        const std::string tagText = Lowered(*tag);
        if (Contains(tagText, mSectionTag)) {
            if (const auto speed = LeadingSpeed(After(tagText, mSectionTag))) {
                AddSpeed(*speed, secondAmplifier);
            }
        } else if (Contains(tagText, kInversionDelayTag)) {
            AddInversionDelay(After(tagText, kInversionDelayTag), secondAmplifier, in);
        }
    }

    void AddSpeed(float speed, bool secondAmplifier) {
        const float limit = secondAmplifier ? mAcqData.mMaxHRSpeed : mAcqData.mMaxLSSpeed;
        if (speed > limit) {
            return;
        }
        AddAllowed(secondAmplifier ? mAcqData.mAllowedConvSpeeds : mAcqData.mAllowedEMSpeeds,
                   speed);
        AppendOnce(speed);
    }

    // A speed both outputs read at has a section entry for each (the exposure pattern of each
    // output's readout is named after it); the channel lists it once, so that its speed indexes
    // and the calibration tables kept per index stay one per speed.
    void AppendOnce(float speed) {
        const auto listed = mSpeeds.first(mCount);
        if (std::ranges::find(listed, speed) == listed.end()) {
            AppendBounded(mSpeeds, mCount, speed);
        }
    }

    // The allowed lists gather the speeds of every channel read since the head configuration
    // cleared them; a speed already listed is not added again, so reading a channel once more
    // leaves them as they are.
    static void AddAllowed(std::span<float> allowed, float speed) {
        const auto end = std::ranges::find(allowed, 0.0f);
        if (std::find(allowed.begin(), end, speed) == end && end != allowed.end()) {
            *end = speed;
        }
    }

    // The delay is the integer on the line after the tag.
    void AddInversionDelay(std::string_view keyText, bool secondAmplifier, std::istream& in) {
        const auto key = LeadingSpeed(keyText);
        std::string valueLine;
        if (!ReadBoundedLine(in, valueLine)) {
            return;
        }
        const auto value = LeadingInteger(valueLine);
        if (!key || !value) {
            return;
        }
        TInversionDelay& table =
            secondAmplifier ? mAcqData.mHRInversionDelay : mAcqData.mInversionDelay;
        table.Add(*key, *value);
    }

    void ReadDigitization(std::string_view line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return;
        }
        const std::string_view value = line.substr(equals + 1);
        if (const auto bitDepth = LeadingInteger(value.substr(0, value.find('=')))) {
            mBitDepth = *bitDepth;
        }
    }

    static void AppendBounded(std::span<float> list, std::size_t& used, float speed) {
        if (used < list.size()) {
            list[used++] = speed;
        }
    }

    TAcqData& mAcqData;
    const std::string mSectionTag;
    const bool mBothAmplifiers;
    std::span<float> mSpeeds;
    std::size_t mCount = 0;
    std::int32_t mBitDepth = kDefaultBitDepth;
};

}  // namespace

void DecodeHSSpeedCode(TAcqData& acqData, const char* fileName, std::int32_t& count,
                       std::span<float> speeds, std::int32_t& bitDepth) {
    count = 0;
    bitDepth = kDefaultBitDepth;
    std::fill_n(speeds.begin(), std::min(speeds.size(), kFixedTableClearedEntries), 0.0f);
    if (fileName == nullptr) {
        return;
    }
    const SpeedCode code = SpeedCodeOf(fileName);
    const int version = code.version - '0';
    if (version < 1 || version > static_cast<int>(kSpeedCodeVersions.size())) {
        return;
    }
    const SpeedCodeRule& rule = FindRule(kSpeedCodeVersions[version - 1], code.letter);
    if (rule.section == SectionRead::None) {
        const std::size_t written = std::min(static_cast<std::size_t>(rule.count), speeds.size());
        std::copy_n(rule.speeds.begin(), written, speeds.begin());
        count = static_cast<std::int32_t>(written);
        bitDepth = rule.bitDepth;
        return;
    }
    ReadHSSpeedSection(acqData, fileName, count, speeds, bitDepth,
                       rule.section == SectionRead::BothAmplifiers);
    if (rule.sorted) {
        SortSpeeds(count, speeds);
    }
}

void ReadHSSpeedSection(TAcqData& acqData, const char* fileName, std::int32_t& count,
                        std::span<float> speeds, std::int32_t& bitDepth, bool bothAmplifiers) {
    count = 0;
    bitDepth = kDefaultBitDepth;
    if (fileName == nullptr) {
        return;
    }
    SpeedSectionReader reader(acqData, SectionTagOf(SpeedCodeOf(fileName)), bothAmplifiers, speeds);
    TConfigFile configFile(fileName, acqData.mIniFileName);
    std::istream* const stream = configFile.Open(/*cameraMemoryAllowed=*/true);
    if (stream == nullptr) {
        return;
    }
    reader.Read(*stream);
    count = reader.Count();
    bitDepth = reader.BitDepth();
}

void SortSpeeds(std::int32_t count, std::span<float> speeds) {
    const std::size_t sorted =
        std::min(static_cast<std::size_t>(std::max(count, 0)), speeds.size());
    for (std::size_t i = 1; i < sorted; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (speeds[j] > speeds[i]) {
                std::swap(speeds[j], speeds[i]);
            }
        }
    }
}
