// The command texts of the external delay generators and their order. Times go out in seconds
// with ten significant digits (DG535 and SCPI pulse commands) or in whole nanoseconds (9650A).
#include "device/ExternalDelayGenerator.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "ddg/GPIBEntryPoints.h"
#include "ddg/GpibBus.h"

namespace {

constexpr double kSecondsPerPicosecond = 1e-12;
constexpr double kPicosecondsPerNanosecond = 1000.0;
constexpr size_t kAnswerBytes = 10;

// Seconds as the C library's gcvt writes them with 10 significant digits.
std::string SecondsText(double picoseconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.10g", picoseconds * kSecondsPerPicosecond);
    return text.data();
}

// Whole nanoseconds, truncated toward zero and held within the 64-bit count the 9650A text has.
long long NanosecondCount(double picoseconds) {
    const double nanoseconds = std::trunc(picoseconds / kPicosecondsPerNanosecond);
    constexpr double kLimit = 9223372036854775807.0;  // rounds up to 2^63
    if (nanoseconds >= kLimit) {
        return std::numeric_limits<long long>::max();
    }
    if (nanoseconds <= -kLimit) {
        return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(nanoseconds);
}

// One 9650A edge: the letter alone, then the letter with ten digits at least.
std::string EdgeCommand(char edge, double picoseconds) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%c\n%c%.10lld\n", edge, edge,
                  NanosecondCount(picoseconds));
    return text.data();
}

}  // namespace

TExternalDelayGenerator::TExternalDelayGenerator(const TGpibBus& gpib, int32_t board,
                                                 int16_t address, uint32_t type)
    : mGpib(gpib), mBoard(board), mAddress(address), mType(type) {}

void TExternalDelayGenerator::SendTimes(double delay, double width, bool delayOnly) const {
    if (!IsPresent()) {
        return;
    }
    const bool widthSent =
        !delayOnly || mType == static_cast<uint32_t>(TDelayGeneratorType::Model9650A);
    if (!std::isfinite(delay) || (widthSent && !std::isfinite(width))) {
        return;
    }
    PrepareBus();
    switch (static_cast<TDelayGeneratorType>(mType)) {
        case TDelayGeneratorType::Other:
            SendPulseCommands(delay, width, delayOnly);
            return;
        case TDelayGeneratorType::Model9650A:
            Send9650ACommands(delay, width);
            return;
        case TDelayGeneratorType::DG535:
            SendDG535Commands(delay, width, delayOnly);
            return;
        case TDelayGeneratorType::Head:
            return;
    }
}

// Interface clear on the generator's own board (not board 0, which may be another bus), a
// one-second I/O time-out, and the generator in remote mode.
void TExternalDelayGenerator::PrepareBus() const {
    mGpib.SendIFC(mBoard);
    mGpib.Config(mBoard, OrvelGpib::kOptionTimeOut, OrvelGpib::kTimeOutOneSecond);
    const std::array<uint16_t, 1> addresses{static_cast<uint16_t>(mAddress)};
    mGpib.EnableRemote(mBoard, addresses);
}

void TExternalDelayGenerator::SendPulseCommands(double delay, double width, bool delayOnly) const {
    Send(":pulse1:delay " + SecondsText(delay));
    if (!delayOnly) {
        Send(":pulse1:width " + SecondsText(width));
    }
}

// The 9650A takes the gate's start and end, so the width goes out with every delay.
void TExternalDelayGenerator::Send9650ACommands(double delay, double width) const {
    Send(EdgeCommand('C', delay));
    Send(EdgeCommand('D', delay + width));
    Send("ES");
    ReceiveAnswer();
}

// A read that ends with the error bit is tried once more.
void TExternalDelayGenerator::SendDG535Commands(double delay, double width, bool delayOnly) const {
    Send("dt 5,1," + SecondsText(delay));
    if (!delayOnly) {
        Send("dt 6,5," + SecondsText(width));
    }
    Send("ES");
    int16_t status = 0;
    mGpib.ReadStatusByte(mBoard, static_cast<uint16_t>(mAddress), status);
    ReceiveAnswer();
    if ((mGpib.GetStatus() & OrvelGpib::kStatusError) != 0) {
        ReceiveAnswer();
    }
}

void TExternalDelayGenerator::Send(std::string_view text) const {
    mGpib.Send(mBoard, static_cast<uint16_t>(mAddress), text, OrvelGpib::kEndWithNewLine);
}

void TExternalDelayGenerator::ReceiveAnswer() const {
    std::array<uint8_t, kAnswerBytes> answer{};
    mGpib.Receive(mBoard, static_cast<uint16_t>(mAddress), answer, OrvelGpib::kStopAtEnd);
}
