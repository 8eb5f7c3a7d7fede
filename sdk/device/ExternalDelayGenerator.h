// An external delay generator on a GPIB bus as the camera device programs it: the command texts
// each model takes for a gate delay and width, sent in their fixed order through the GPIB binding.
#pragma once

#include <cstdint>
#include <string_view>

class TGpibBus;

// The delay-generator types of the camera's settings (the head controller maps the configured
// name to the code).
enum class TDelayGeneratorType : uint32_t {
    DG535 = 0,
    Model9650A = 1,
    Other = 2,  // takes SCPI-style pulse commands
    Head = 3,   // the head's own generator: nothing goes over GPIB
};

class TExternalDelayGenerator {
public:
    // The generator of `type` at `address` of GPIB `board`, reached through `gpib`, which
    // outlives this object.
    TExternalDelayGenerator(const TGpibBus& gpib, int32_t board, int16_t address, uint32_t type);

    // True when settings name an instrument: a board of 0 or more and an address above 0.
    static bool NamesInstrument(int32_t board, int16_t address) {
        return board >= 0 && address > 0;
    }
    bool IsPresent() const { return NamesInstrument(mBoard, mAddress); }

    // Sends the gate delay and, unless `delayOnly`, its width, both in picoseconds (the 9650A
    // always takes both). Sends nothing without an instrument or when a time to send is not a
    // finite number. GPIB results are not checked: a missing instrument or library only means
    // that nothing is applied.
    void SendTimes(double delay, double width, bool delayOnly) const;

private:
    void PrepareBus() const;
    void SendPulseCommands(double delay, double width, bool delayOnly) const;
    void Send9650ACommands(double delay, double width) const;
    void SendDG535Commands(double delay, double width, bool delayOnly) const;
    void Send(std::string_view text) const;
    void ReceiveAnswer() const;

    const TGpibBus& mGpib;
    const int32_t mBoard;
    const int16_t mAddress;
    const uint32_t mType;
};
