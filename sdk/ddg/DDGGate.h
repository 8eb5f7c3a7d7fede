// The gate pulse of a delay generator: its width and delay, the gate mode and the MCP gain that
// is stored with each acquired image.
#pragma once

#include <cstdint>

#include "ddg/DDGChannelTiming.h"

class TDDGGate {
public:
    // The only gate mode the rest of the system acts on: gating by the delay generator.
    static constexpr int32_t kGateModeGated = 5;

    TDDGChannelTiming& GetTimes() { return mTimes; }
    const TDDGChannelTiming& GetTimes() const { return mTimes; }
    int32_t GetGateMode() const { return mGateMode; }
    // Stores the mode unchanged.
    void SetGateMode(int32_t gateMode) { mGateMode = gateMode; }
    // Nothing changes the MCP gain after construction; copies carry it.
    int32_t GetMCPGain() const { return mMCPGain; }

private:
    TDDGChannelTiming mTimes;
    int32_t mGateMode = kGateModeGated;
    int32_t mMCPGain = 0;
};
