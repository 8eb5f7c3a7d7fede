// The SCPI-style pulse commands as the simulator understands them.
#include "sim/gpib/ScpiPulseGenerator.h"

namespace OrvelSim {
namespace {

constexpr std::string_view kDelayHeader = ":pulse1:delay";
constexpr std::string_view kWidthHeader = ":pulse1:width";

// The number after `header` and at least one blank; none when the command is anything else.
std::optional<double> Argument(std::string_view command, std::string_view header) {
    if (!GpibText::StartsWithIgnoringCase(command, header) || command.size() <= header.size() ||
        command[header.size()] != ' ') {
        return std::nullopt;
    }
    return GpibText::Number(command.substr(header.size()));
}

}  // namespace

void ScpiPulseGenerator::Interpret(std::string_view message) {
    for (const std::string_view line : GpibText::Split(message, '\n')) {
        for (const std::string_view command : GpibText::Split(line, ';')) {
            Execute(command);
        }
    }
}

void ScpiPulseGenerator::Execute(std::string_view command) {
    if (const std::optional<double> delay = Argument(command, kDelayHeader)) {
        SetDelay(*delay);
    } else if (const std::optional<double> width = Argument(command, kWidthHeader)) {
        SetWidth(*width);
    } else {
        FlagCommandError();
    }
}

}  // namespace OrvelSim
