// Delay-generator settings of an intensified camera: the gate, the external output pulses, the
// integrate-on-chip train, the two gate-step sequences, the trigger termination, the flags and
// the per-step command lists. A plain value type with deep copies; every camera's settings
// record holds one with three outputs.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/DDGChannelTiming.h"
#include "settings/DDGCommandList.h"
#include "settings/DDGGate.h"
#include "settings/DDGIOC.h"
#include "settings/DDGOutputList.h"
#include "settings/DDGStepSequence.h"
#include "settings/DDGTime.h"

class TDDGSettings {
public:
    // Builds a record with `numberOutputs` outputs, each off, at times 0 and positive, and each
    // following the gate steps.
    explicit TDDGSettings(uint32_t numberOutputs);

    TDDGGate& GetGate() { return mGate; }
    const TDDGGate& GetGate() const { return mGate; }
    // The gate's mode: 5 unless set or copied from other settings.
    int32_t GetGateMode() const { return mGate.GetGateMode(); }
    void SetGateMode(int32_t gateMode) { mGate.SetGateMode(gateMode); }
    // Chooses between the two calibration tables of delay-generator times (false until set);
    // copies carry it.
    bool GetTimeCalibrationMode() const { return mbTimeCalibrationMode; }
    void SetTimeCalibrationMode(bool mode) { mbTimeCalibrationMode = mode; }
    TDDGOutputList& GetOutputs() { return mOutputs; }
    const TDDGOutputList& GetOutputs() const { return mOutputs; }
    uint32_t GetNumberOutputs() const { return mOutputs.GetCount(); }
    TDDGIOC& GetIOC() { return mIOC; }
    const TDDGIOC& GetIOC() const { return mIOC; }
    // Added per step to the gate delay and to the delays of step-enabled outputs.
    TDDGStepSequence& GetDelaySteps() { return mDelaySteps; }
    const TDDGStepSequence& GetDelaySteps() const { return mDelaySteps; }
    // Added per step to the gate width and to the widths of step-enabled outputs.
    TDDGStepSequence& GetWidthSteps() { return mWidthSteps; }
    const TDDGStepSequence& GetWidthSteps() const { return mWidthSteps; }

    // External trigger input: 0 terminated, any other value high impedance. Terminated until a
    // control interface sets it.
    int32_t GetTriggerTermination() const { return mTriggerTermination; }
    void SetTriggerTermination(int32_t termination) { mTriggerTermination = termination; }

    // True when output `index` follows the gate steps (the step increments are added to its
    // times). Both throw std::out_of_range for an index not below GetNumberOutputs().
    bool GetOutputStepEnabled(uint32_t index) const;
    // Stores the lowest bit of `flag`.
    void SetOutputStepEnabled(uint32_t index, int32_t flag);

    bool GetVudurezuviv() const { return mVudurezuviv != 0; }
    // Stores the lowest bit of `flag`.
    void SetVudurezuviv(int32_t flag) { mVudurezuviv = static_cast<uint8_t>(flag & 1); }
    // True when the gate width is optical and is converted to the electrical width before use.
    bool GetOpticalWidthEnabled() const { return mOpticalWidthEnabled != 0; }
    // Stores the lowest bit of `flag`.
    void SetOpticalWidthEnabled(int32_t flag) {
        mOpticalWidthEnabled = static_cast<uint8_t>(flag & 1);
    }

    void ClearDelayStepCommands() { mDelayStepCommands.Clear(); }
    void ClearWidthStepCommands() { mWidthStepCommands.Clear(); }

private:
    // The gate is built first and copied with the rest by the record's copy and assignment.
    TDDGGate mGate;
    TDDGOutputList mOutputs;
    TDDGIOC mIOC;
    TDDGStepSequence mDelaySteps;
    TDDGStepSequence mWidthSteps;
    int32_t mTriggerTermination = 0;
    std::vector<uint8_t> mOutputStepEnabled;  // one 0/1 flag per output
    uint8_t mVudurezuviv = 0;
    uint8_t mOpticalWidthEnabled = 0;
    bool mbTimeCalibrationMode = false;

public:
    // Built and read directly by the command generator of the camera's delay generator: the
    // per-step texts that apply the delay increments and the width increments.
    TDDGCommandList mDelayStepCommands;
    TDDGCommandList mWidthStepCommands;
};
