// A simulated DG535 delay generator. It takes "DT i,j,t" (channel i delayed t seconds after
// channel j) and the error-status query "ES", several to a message separated by ";". The gate
// runs from channel C (5) to channel D (6): C after T0 (1) is the gate delay, D after C its width.
#pragma once

#include "sim/gpib/GpibInstrument.h"

namespace OrvelSim {

class DelayGeneratorDG535 final : public GpibInstrument {
private:
    void Interpret(std::string_view message) override;
    void SetChannelDelay(std::string_view arguments);
};

}  // namespace OrvelSim
