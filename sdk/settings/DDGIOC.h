// Integrate-on-chip pulse train of an intensified camera's delay generator: the switch, the
// requested and effective pulse counts and trigger-source words, the requested period with its
// limits and alignment step, and the effective pulse period. Periods are picoseconds.
#pragma once

#include <cstdint>

#include "settings/DDGTime.h"

class TDDGIOC {
public:
    static constexpr uint64_t kDefaultMinimumPeriod = 2000000;
    static constexpr uint64_t kDefaultMaximumPeriod = 100000000000000;
    static constexpr uint64_t kDefaultPeriodStep = 20;

    TDDGIOC();

    bool IsEnabled() const { return (mEnabled & 1u) != 0; }
    // Stores the lowest bit of `flag`.
    void SetEnabled(int32_t flag) { mEnabled = static_cast<uint8_t>(flag & 1); }
    // Pulses per exposure asked for; 0 means as many as fit.
    uint32_t GetRequestedPulses() const { return mRequestedPulses; }
    void SetRequestedPulses(uint32_t pulses) { mRequestedPulses = pulses; }
    // Effective pulses per exposure.
    uint32_t GetNumberPulses() const { return mNumberPulses; }
    void SetNumberPulses(uint32_t pulses) { mNumberPulses = pulses; }
    int32_t GetRequestedTriggerSource() const { return mRequestedTriggerSource; }
    void SetRequestedTriggerSource(int32_t source) { mRequestedTriggerSource = source; }
    // The effective trigger-source word: the requested one, or 0 when the acquisition does not
    // allow it. 0 until the first gate-timing computation sets it.
    int32_t GetTriggerSource() const { return mTriggerSource; }
    void SetTriggerSource(int32_t source) { mTriggerSource = source; }

    // Effective period of the train for the coming acquisition, stored unchanged.
    uint64_t GetPulsePeriod() const { return static_cast<uint64_t>(mPulsePeriod.Get()); }
    void SetPulsePeriod(uint64_t period) { mPulsePeriod = TDDGTime(period); }

    // The requested period.
    uint64_t GetPeriod() const { return static_cast<uint64_t>(mPeriod.Get()); }
    // Stores the period brought within the limits (the maximum wins when the minimum lies above
    // it); it is not aligned to the period step.
    void SetPeriod(uint64_t period);
    // Stores the step and moves the period up to its next multiple, then within the limits
    // (which may move it off the multiple again). A step of 0 aligns nothing.
    void SetPeriodStep(uint64_t step);
    uint64_t GetMinimumPeriod() const { return mMinimumPeriod; }
    // Stores the minimum and derives the maximum frequency; the period is not re-limited.
    void SetMinimumPeriod(uint64_t period);
    // Stores the maximum; the period is not re-limited.
    void SetMaximumPeriod(uint64_t period) { mMaximumPeriod = period; }

    // The requested frequency in hertz: 10^12 / the requested period.
    double GetFrequency() const;
    // Sets the pulse period (not the requested period) to the picoseconds of one cycle at
    // `frequency` hertz, rounded up. Returns false, changing nothing, for a frequency that is
    // not a positive number; a frequency too low for 64 bits gives the largest period.
    bool SetFrequency(double frequency);

    // Equal when the requested and effective pulse counts, the requested period, the enable
    // bit, the pulse period and both trigger-source words are equal; the step and the limits
    // take no part.
    bool operator==(const TDDGIOC& other) const;

private:
    uint8_t mEnabled = 0;
    uint32_t mRequestedPulses = 1;
    uint32_t mNumberPulses = 1;
    int32_t mRequestedTriggerSource = 1;
    int32_t mTriggerSource = 0;
    TDDGTime mPulsePeriod;
    TDDGTime mPeriod;
    uint64_t mPeriodStep = 0;
    uint64_t mMinimumPeriod = 0;
    uint64_t mMaximumPeriod = 0;
    double mMaximumFrequency = 0.0;  // 10^12 / minimum period, Hz; kept with the limits
};
