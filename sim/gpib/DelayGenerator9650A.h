// A simulated 9650A delay generator. A message holds lines: "C" or "D" alone select the gate's
// start or end, "C<n>" and "D<n>" set them to n whole nanoseconds, "ES" asks for the error status.
// The gate's width is its end less its start.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/gpib/GpibInstrument.h"

namespace OrvelSim {

class DelayGenerator9650A final : public GpibInstrument {
private:
    void Interpret(std::string_view message) override;
    void SetEdge(char edge, std::string_view count);
    void UpdateGate();

    std::optional<int64_t> mStartNs;
    std::optional<int64_t> mEndNs;
};

}  // namespace OrvelSim
