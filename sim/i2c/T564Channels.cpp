// The delay generator's channels, trigger and frame table; see T564Channels.h.
#include "sim/i2c/T564Channels.h"

#include <charconv>
#include <limits>

namespace OrvelSim {

namespace {

// Interprets the delay generator's command text and keeps the settings that result. Run cuts the
// text at semicolons and hands each command to RunCommand as a two-letter keyword and an argument;
// frame commands go on to RunFrameCommand. The times in force are shared state: delay and width
// commands change them, a frame command copies them into the table, and Trigger returns either
// them or a stored frame. Locking is left to the caller.
constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kChannelLetters = "ABCD";
constexpr std::string_view kUnitLetters = "pnums";
constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // The result is a view into the caller's text. The test above guarantees a non-blank
    // character, so the backward search finds one too.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<uint32_t> ParseCount(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit 32 bits: an empty text, "12a", "-1" and 4294967296
    // all give none.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    // Dividing first detects the overflow without causing it, and the zero test keeps the division
    // valid.
    return b != 0 && a > kLargest / b ? kLargest : a * b;
}

uint64_t SaturatingSum(uint64_t a, uint64_t b) {
    return a > kLargest - b ? kLargest : a + b;
}

}  // namespace

std::optional<uint64_t> ParseT564Time(std::string_view text) {
    if (text.size() < 2) {
        return std::nullopt;
    }
    const size_t unit = kUnitLetters.find(text.back());
    if (unit == std::string_view::npos) {
        return std::nullopt;
    }
    uint64_t scale = 1;
    // The letter's place in "pnums" is its power of 1000 in picoseconds, so 'p' gives 1, 'n' 1000
    // and 's' 10^12.
    for (size_t i = 0; i < unit; ++i) {
        scale *= 1000;
    }
    const std::string_view number = text.substr(0, text.size() - 1);
    const size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    // Digits are required before the point but not after it: "2.n" is accepted, ".5n" is not. A
    // blank between number and unit is refused as well.
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string_view::npos ||
        fraction.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char digit : whole) {
        value = SaturatingSum(SaturatingProduct(value, 10), static_cast<uint64_t>(digit - '0'));
    }
    value = SaturatingProduct(value, scale);
    // Fraction digits below a picosecond are dropped.
    uint64_t place = scale;
    for (const char digit : fraction) {
        // For "1.5n" the whole part gives 1000 and the first fraction digit has place 100, adding
        // 500 for a total of 1500. Once place reaches 0, further digits add nothing.
        place /= 10;
        value = SaturatingSum(value, static_cast<uint64_t>(digit - '0') * place);
    }
    return value;
}

void T564Channels::Run(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view command = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (command.empty()) {
            continue;
        }
        // The keyword needs no blank after it, so "AD1.5n" and "AD 1.5n" are the same command. The
        // min matters for a one-letter command, where substr(2) would throw.
        RunCommand(command.substr(0, 2),
                   Trimmed(command.substr(std::min<size_t>(2, command.size()))));
    }
}

void T564Channels::RunCommand(std::string_view keyword, std::string_view argument) {
    // The lambda yields whether the command was understood, so each of its returns leads to the
    // one place below that records unknown commands.
    const bool known = [&] {
        if (keyword.size() != 2) {
            return false;
        }
        const size_t channel = kChannelLetters.find(keyword[0]);
        // The second letter must be tested too, because "AU" and "CO" also begin with a channel
        // letter and have to reach the list at the end.
        if (channel != std::string_view::npos && (keyword[1] == 'D' || keyword[1] == 'W')) {
            const std::optional<uint64_t> time = ParseT564Time(argument);
            if (!time) {
                return false;
            }
            // Keyword letters A to D are channels 0 to 3.
            (keyword[1] == 'D' ? mTimes[channel].delay : mTimes[channel].width) = *time;
            return true;
        }
        if (channel != std::string_view::npos && keyword[1] == 'S') {
            if (argument == "ON" || argument == "OF") {
                mEnabled[channel] = argument == "ON";
                return true;
            }
            // The polarity words are accepted without being stored.
            return argument == "PO" || argument == "NE";
        }
        if (keyword == "TR") {
            // Source and termination share the keyword but are kept apart, so "TR TE" leaves an
            // earlier "TR PO" source in place.
            if (argument == "SY" || argument == "PO" || argument == "NE") {
                mTriggerSource = argument;
            } else if (argument == "TE" || argument == "HI") {
                mTriggerTermination = argument;
            }
            return argument == "SY" || argument == "PO" || argument == "NE" || argument == "TE" ||
                   argument == "HI" || argument == "OF";
        }
        if (keyword == "TL") {
            mTriggerLevel = argument;
            return !argument.empty();
        }
        if (keyword == "TC") {
            if (argument == "OFF") {
                mPulseCountLessOne.reset();
                return true;
            }
            mPulseCountLessOne = ParseCount(argument);
            return mPulseCountLessOne.has_value();
        }
        if (keyword == "TS") {
            const std::optional<uint32_t> units = ParseCount(argument);
            // A malformed count keeps the previous period.
            mPulsePeriodUnits = units.value_or(mPulsePeriodUnits);
            return units.has_value();
        }
        if (keyword == "FR") {
            RunFrameCommand(argument);
            // RunFrameCommand records its own unknown arguments; returning false here would list
            // them twice.
            return true;
        }
        if (keyword == "FA" || keyword == "FB") {
            const std::optional<uint32_t> frame = ParseCount(argument);
            if (frame) {
                (keyword == "FA" ? mFirstFrame : mLastFrame) = *frame;
            }
            return frame.has_value();
        }
        return keyword == "TD" || keyword == "FE" || keyword == "AU" || keyword == "IN" ||
               keyword == "SH" || keyword == "CO";
    }();
    if (!known) {
        mUnknown.push_back(std::string(keyword) + " " + std::string(argument));
    }
}

void T564Channels::RunFrameCommand(std::string_view argument) {
    if (argument == "GO") {
        mbFrameMode = true;
        // The sequence restarts at the first frame on each "GO"; a later "FA" takes effect when
        // the sequence wraps.
        mNextFrame = mFirstFrame;
        return;
    }
    if (argument == "OF") {
        mbFrameMode = false;
        return;
    }
    if (const std::optional<uint32_t> frame = ParseCount(argument)) {
        // The times are copied, so later delay or width commands do not alter the stored frame.
        // Storing the same number again replaces it.
        mFrames[*frame] = mTimes;
        return;
    }
    mUnknown.push_back("FR " + std::string(argument));
}

T564Exposure T564Channels::Trigger() {
    if (!mbFrameMode) {
        return {mTimes, std::nullopt};
    }
    const uint32_t frame = mNextFrame;
    // With bounds 2 and 4 the frames run 2, 3, 4, 2. Comparing with >= also returns to the first
    // frame when the last one has been set below the current position.
    mNextFrame = frame >= mLastFrame ? mFirstFrame : frame + 1;
    const auto stored = mFrames.find(frame);
    // A frame that was never stored uses the times in force, yet its number is still reported.
    return {stored != mFrames.end() ? stored->second : mTimes, frame};
}

std::optional<T564Times> T564Channels::Frame(uint32_t number) const {
    const auto stored = mFrames.find(number);
    if (stored == mFrames.end()) {
        return std::nullopt;
    }
    return stored->second;
}

}  // namespace OrvelSim
