// The part every simulated GPIB instrument shares, and the text helpers of their parsers.
#include "sim/gpib/GpibInstrument.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace OrvelSim {

// Keeps what the instruments have in common: the message log, the queue of answers, the command
// error and the gate times. A message is logged before the model's Interpret sees it, so text that
// is not understood is logged too. Interpret cuts it up with the GpibText helpers and calls back
// into the base class, where answers wait in order until TakeAnswer.
void GpibInstrument::Receive(std::string_view message) {
    mMessages.emplace_back(message);
    Interpret(message);
}

std::optional<std::string> GpibInstrument::TakeAnswer() {
    if (mAnswers.empty()) {
        return std::nullopt;
    }
    std::string answer = std::move(mAnswers.front());
    mAnswers.pop_front();
    return answer;
}

// Polling leaves the error set; AnswerErrorStatus is what clears it.
uint8_t GpibInstrument::SerialPoll() const {
    return mCommandError ? kCommandErrorBit : 0;
}

// The answer is queued before the flag is cleared, so two queries after one bad command answer
// "1", then "0".
void GpibInstrument::AnswerErrorStatus() {
    mAnswers.emplace_back(mCommandError ? "1" : "0");
    mCommandError = false;
}

namespace GpibText {

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The pieces are views into `text` and last only as long as its characters do. "a;;b" gives "a"
// and "b".
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const size_t end = std::min(text.find(separator), text.size());
        const std::string_view piece = Trimmed(text.substr(0, end));
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        // After the last piece `end` is already text.size(), and the min keeps the cut from
        // running past the end.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return pieces;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::optional<double> Number(std::string_view text) {
    text = Trimmed(text);
    // from_chars does not accept a leading plus sign, so it is dropped here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace GpibText

}  // namespace OrvelSim
