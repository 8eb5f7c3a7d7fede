// One simulated instrument on a GPIB bus: the messages the controller sent it, the answers it has
// ready for the controller to read, its serial-poll byte and the gate delay and width it holds.
// Each delay-generator model parses its own command language (Interpret).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelSim {

// The gate an instrument was programmed with, in seconds; empty until a command set it.
struct GpibGateTimes {
    std::optional<double> delaySeconds;
    std::optional<double> widthSeconds;
};

class GpibInstrument {
public:
    // Serial-poll bit (the simulator's own choice): a command was not understood.
    static constexpr uint8_t kCommandErrorBit = 0x01;

    virtual ~GpibInstrument() = default;
    GpibInstrument(const GpibInstrument&) = delete;
    GpibInstrument& operator=(const GpibInstrument&) = delete;

    // Takes the text of one message from the controller: records it, then interprets it.
    void Receive(std::string_view message);
    // The oldest answer waiting for the controller, taken; none when nothing was asked.
    std::optional<std::string> TakeAnswer();
    // The serial-poll status byte.
    uint8_t SerialPoll() const;

    const std::vector<std::string>& Messages() const { return mMessages; }
    GpibGateTimes Gate() const { return mGate; }
    bool HasCommandError() const { return mCommandError; }

protected:
    GpibInstrument() = default;

    virtual void Interpret(std::string_view message) = 0;

    void SetDelay(double seconds) { mGate.delaySeconds = seconds; }
    void SetWidth(double seconds) { mGate.widthSeconds = seconds; }
    void FlagCommandError() { mCommandError = true; }
    // The error-status query: answers "1" after a command that was not understood, else "0",
    // and clears the error.
    void AnswerErrorStatus();

private:
    std::vector<std::string> mMessages;
    std::deque<std::string> mAnswers;
    GpibGateTimes mGate;
    bool mCommandError = false;
};

// Helpers of the command parsers.
namespace GpibText {

// `text` without blanks (and line ends) at both ends.
std::string_view Trimmed(std::string_view text);
// `text` cut at each `separator`, trimmed, empty pieces left out.
std::vector<std::string_view> Split(std::string_view text, char separator);
// True when `text` starts with `prefix`, compared without regard to case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
// The whole of `text` as a decimal number (a sign, digits, a fraction, an exponent); none when
// anything else is in it.
std::optional<double> Number(std::string_view text);

}  // namespace GpibText

}  // namespace OrvelSim
