// The delay-generator settings an intensified image was taken with (gate, integrate-on-chip
// train, three outputs, step sequences) plus three values the image saver adds; written inside
// the acquisition header as nested record 65539.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

class TDDGSettings;

class TDDGImageRecord {
public:
    static constexpr uint32_t kTag = 65539;
    static constexpr std::size_t kOutputs = 3;

    TDDGImageRecord() { Reset(); }

    // Every field 0, valid included.
    void Reset();
    // Copies gate, integrate-on-chip, outputs and step sequences, then marks the record valid.
    // Outputs the settings do not have are 0; a step sequence without stepping (mode 100) keeps
    // the coefficients held before. Insertion delay, settings float, trigger mode and settings
    // flag stay as they are.
    void SetFromSettings(const TDDGSettings& settings);

    void SetInsertionDelay(int32_t delay) { miInsertionDelay = delay; }
    void SetSettingsFloat(float value) { mSettingsFloat = value; }
    void SetTriggerMode(int32_t mode) { miTriggerMode = mode; }
    void SetSettingsFlag(bool flag) { mbSettingsFlag = flag; }

    // Five lines: the gate and step values after the tag, one line per output, then the saver's
    // three values.
    friend std::ostream& operator<<(std::ostream& stream, const TDDGImageRecord& record);

    int32_t miValid;
    int32_t miGateMode;
    uint32_t miMCPGain;
    int32_t miInsertionDelay;
    int32_t miGatingOption;
    uint64_t mGateDelay;  // picoseconds, as are all times here
    uint64_t mGateWidth;
    int32_t miIOCEnabled;
    uint32_t miIOCPulses;
    uint64_t mIOCPeriod;
    std::array<int32_t, kOutputs> mOutputEnabled;
    std::array<int32_t, kOutputs> mOutputPolarity;
    std::array<uint64_t, kOutputs> mOutputDelay;
    std::array<uint64_t, kOutputs> mOutputWidth;
    int32_t miDelayStepMode;
    std::array<double, 2> mDelayStepCoefficients;
    int32_t miWidthStepMode;
    std::array<double, 2> mWidthStepCoefficients;
    float mSettingsFloat;
    int32_t miTriggerMode;
    bool mbSettingsFlag;
};
