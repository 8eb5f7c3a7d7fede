// Delay-generator settings of an intensified camera: the gate, the external output pulses,
// the integrate-on-chip train, the two gate-step sequences and the flags, with the small
// timing records they are built from. Every camera's settings record holds one with three
// outputs. So far only the stored values and their plain accessors live here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ddg/DDGIOC.h"
#include "ddg/DDGStepSequence.h"
#include "ddg/DDGTime.h"

// Timing of one channel (the gate or one output): width first, delay second.
struct TDDGChannelTiming {
    TDDGTime width;
    TDDGTime delay;

    friend bool operator==(const TDDGChannelTiming&, const TDDGChannelTiming&) = default;
};

class TDDGGate {
public:
    // The only gate mode the rest of the system acts on.
    static constexpr int32_t kGateModeGated = 5;

    TDDGChannelTiming& GetTimes() { return mTimes; }
    const TDDGChannelTiming& GetTimes() const { return mTimes; }
    int32_t GetGateMode() const { return mGateMode; }
    void SetGateMode(int32_t gateMode) { mGateMode = gateMode; }
    int32_t GetMCPGain() const { return mMCPGain; }

private:
    TDDGChannelTiming mTimes;
    int32_t mGateMode = kGateModeGated;
    int32_t mMCPGain = 0;
};

// The external outputs of the delay generator, numbered 0 to count - 1. No accessor checks the
// index: callers keep it below GetCount().
class TDDGOutputList {
public:
    explicit TDDGOutputList(uint32_t count)
        : mEnabled(count, 0), mTimings(count), mPolarities(count, 0) {}

    uint32_t GetCount() const { return static_cast<uint32_t>(mTimings.size()); }
    TDDGChannelTiming& GetItem(uint32_t index) { return mTimings[index]; }
    const TDDGChannelTiming& GetItem(uint32_t index) const { return mTimings[index]; }
    bool IsEnabled(uint32_t index) const { return (mEnabled[index] & 1u) != 0; }
    // 0 positive pulse, any other value negative.
    int32_t GetPolarity(uint32_t index) const { return mPolarities[index]; }

private:
    std::vector<uint8_t> mEnabled;
    std::vector<TDDGChannelTiming> mTimings;
    std::vector<int32_t> mPolarities;
};

// Per-step command texts of a gate-step series; slot k holds the commands of step k, slot 0 none.
struct TDDGCommandList {
    static constexpr std::size_t kSlotSize = 101;  // 100 characters and the terminator

    std::vector<std::array<char, kSlotSize>> slots;  // empty, or count + 1 slots

    uint32_t GetCount() const {
        return slots.empty() ? 0 : static_cast<uint32_t>(slots.size() - 1);
    }
};

class TDDGSettings {
public:
    explicit TDDGSettings(uint32_t numberOutputs)
        : mOutputs(numberOutputs), mOutputStepEnabled(numberOutputs, 1) {}

    TDDGGate& GetGate() { return mGate; }
    const TDDGGate& GetGate() const { return mGate; }
    TDDGOutputList& GetOutputs() { return mOutputs; }
    const TDDGOutputList& GetOutputs() const { return mOutputs; }
    uint32_t GetNumberOutputs() const { return mOutputs.GetCount(); }
    TDDGIOC& GetIOC() { return mIOC; }
    const TDDGIOC& GetIOC() const { return mIOC; }
    TDDGStepSequence& GetDelaySteps() { return mDelaySteps; }
    const TDDGStepSequence& GetDelaySteps() const { return mDelaySteps; }
    TDDGStepSequence& GetWidthSteps() { return mWidthSteps; }
    const TDDGStepSequence& GetWidthSteps() const { return mWidthSteps; }
    int32_t GetTriggerTermination() const { return mTriggerTermination; }
    // True when output `index` follows the gate steps (its times are taken relative to the gate).
    bool GetOutputStepEnabled(uint32_t index) const {
        return (mOutputStepEnabled[index] & 1u) != 0;
    }
    bool GetVudurezuviv() const { return (mVudurezuviv & 1u) != 0; }
    bool GetOpticalWidthEnabled() const { return (mOpticalWidthEnabled & 1u) != 0; }

private:
    TDDGGate mGate;
    TDDGOutputList mOutputs;
    TDDGIOC mIOC;
    TDDGStepSequence mDelaySteps;
    TDDGStepSequence mWidthSteps;
    // 0 terminated, any other value high impedance; terminated until a control interface sets it.
    int32_t mTriggerTermination = 0;
    std::vector<uint8_t> mOutputStepEnabled;
    uint8_t mVudurezuviv = 0;
    uint8_t mOpticalWidthEnabled = 0;

public:
    // Filled and read directly by the command generator of the camera's delay generator.
    TDDGCommandList mDelayStepCommands;
    TDDGCommandList mWidthStepCommands;
};
