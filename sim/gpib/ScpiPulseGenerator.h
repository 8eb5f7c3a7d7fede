// A simulated delay generator that takes SCPI-style pulse commands: ":PULSE1:DELAY t" and
// ":PULSE1:WIDTH t" in seconds, any case, several to a message separated by ";" or line ends.
#pragma once

#include "sim/gpib/GpibInstrument.h"

namespace OrvelSim {

class ScpiPulseGenerator final : public GpibInstrument {
private:
    void Interpret(std::string_view message) override;
    void Execute(std::string_view command);
};

}  // namespace OrvelSim
