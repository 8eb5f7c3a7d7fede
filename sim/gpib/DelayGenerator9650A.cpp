// The 9650A's commands as the simulator understands them.
#include "sim/gpib/DelayGenerator9650A.h"

#include <cctype>
#include <charconv>

namespace OrvelSim {
namespace {

// Splits a message into lines and, for each, answers the error status, stores one edge of the gate
// or flags the line as not understood. Both edges are kept between messages, and each newly stored
// edge refreshes the delay and width held by the base class. A count that fails to parse leaves
// both edges as they were.
constexpr double kSecondsPerNanosecond = 1e-9;

// A leftover character counts as failure, so "10.5" gives none rather than 10.
std::optional<int64_t> Count(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void DelayGenerator9650A::Interpret(std::string_view message) {
    for (const std::string_view line : GpibText::Split(message, '\n')) {
        // Split leaves out empty pieces, so line[0] exists.
        const char edge = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        if (line.size() == 2 && GpibText::StartsWithIgnoringCase(line, "ES")) {
            AnswerErrorStatus();
        } else if (edge == 'C' || edge == 'D') {
            SetEdge(edge, line.substr(1));
        } else {
            FlagCommandError();
        }
    }
}

// A letter alone only selects the edge.
void DelayGenerator9650A::SetEdge(char edge, std::string_view count) {
    if (count.empty()) {
        return;
    }
    const std::optional<int64_t> nanoseconds = Count(count);
    if (!nanoseconds) {
        FlagCommandError();
        return;
    }
    (edge == 'C' ? mStartNs : mEndNs) = nanoseconds;
    UpdateGate();
}

// "C100" then "D350" gives a delay of 100 ns and a width of 250 ns. With "D" first nothing is set
// until "C" arrives, and moving the start later changes the width too.
void DelayGenerator9650A::UpdateGate() {
    if (mStartNs) {
        SetDelay(static_cast<double>(*mStartNs) * kSecondsPerNanosecond);
    }
    if (mStartNs && mEndNs) {
        SetWidth(static_cast<double>(*mEndNs - *mStartNs) * kSecondsPerNanosecond);
    }
}

}  // namespace OrvelSim
