// The DG535's commands as the simulator understands them.
#include "sim/gpib/DelayGeneratorDG535.h"

namespace OrvelSim {
namespace {

// Cuts a message into commands and a delay command into three numbers, then passes the time to the
// base class as gate delay or width, depending on the channel pair. A malformed command raises the
// command error and changes no time. No channel delays are kept here, so setting the delay leaves
// the width alone and the other way round.
constexpr int kFirstChannel = 1;  // T0
constexpr int kLastChannel = 7;   // CD
constexpr int kChannelT0 = 1;
constexpr int kChannelC = 5;
constexpr int kChannelD = 6;

// The range test comes first, so the cast to int sees only values from 1 to 7: 5 passes, 5.5 and 8
// do not.
bool IsChannel(double value) {
    return value >= kFirstChannel && value <= kLastChannel && value == static_cast<int>(value);
}

}  // namespace

void DelayGeneratorDG535::Interpret(std::string_view message) {
    for (const std::string_view command : GpibText::Split(message, ';')) {
        if (GpibText::StartsWithIgnoringCase(command, "DT") && command.size() > 2) {
            SetChannelDelay(command.substr(2));
        } else if (command.size() == 2 && GpibText::StartsWithIgnoringCase(command, "ES")) {
            AnswerErrorStatus();
        } else {
            FlagCommandError();
        }
    }
}

void DelayGeneratorDG535::SetChannelDelay(std::string_view arguments) {
    const std::vector<std::string_view> fields = GpibText::Split(arguments, ',');
    if (fields.size() != 3) {
        FlagCommandError();
        return;
    }
    const std::optional<double> channel = GpibText::Number(fields[0]);
    const std::optional<double> reference = GpibText::Number(fields[1]);
    const std::optional<double> seconds = GpibText::Number(fields[2]);
    if (!channel || !reference || !seconds || !IsChannel(*channel) || !IsChannel(*reference)) {
        FlagCommandError();
        return;
    }
    // Other valid pairs, such as "6,1,2e-6", change nothing and raise no error.
    if (*channel == kChannelC && *reference == kChannelT0) {
        SetDelay(*seconds);
    } else if (*channel == kChannelD && *reference == kChannelC) {
        SetWidth(*seconds);
    }
}

}  // namespace OrvelSim
