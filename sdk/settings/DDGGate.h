// The gate of a delay generator's settings: its pulse (width, then delay), the gate mode and the
// MCP gain word that the delay-generator record of each acquired image carries after the mode.
// A plain value: copies take all four, and it owns nothing.
#pragma once

#include <cstdint>

#include "settings/DDGChannelTiming.h"

class TDDGGate {
public:
    // The only gate mode the rest of the system acts on: gating by the delay generator.
    static constexpr int32_t kGateModeGated = 5;

    // Width 0, delay 0, gate mode 5, MCP gain word 0.
    TDDGGate() = default;

    TDDGChannelTiming& GetTimes() { return mTimes; }
    const TDDGChannelTiming& GetTimes() const { return mTimes; }
    int32_t GetGateMode() const { return mGateMode; }
    // Stores the mode unchanged.
    void SetGateMode(int32_t gateMode) { mGateMode = gateMode; }
    // Nothing changes the MCP gain word after construction; copies carry it.
    int32_t GetMCPGain() const { return mMCPGain; }

private:
    TDDGChannelTiming mTimes;
    int32_t mGateMode = kGateModeGated;
    int32_t mMCPGain = 0;
};
