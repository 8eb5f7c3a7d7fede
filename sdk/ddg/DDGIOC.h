// Integrate-on-chip pulse train of an intensified camera's delay generator: the switch, pulse
// counts, trigger-source words and periods (picoseconds) with their limits.
#pragma once

#include <cstdint>

#include "ddg/DDGTime.h"

class TDDGIOC {
public:
    static constexpr uint64_t kDefaultMinimumPeriod = 2000000;
    static constexpr uint64_t kDefaultMaximumPeriod = 100000000000000;
    static constexpr uint64_t kDefaultPeriodStep = 20;

    bool IsEnabled() const { return (mEnabled & 1u) != 0; }
    uint32_t GetRequestedPulses() const { return mRequestedPulses; }
    // Effective pulses per exposure.
    uint32_t GetNumberPulses() const { return mNumberPulses; }
    int32_t GetRequestedTriggerSource() const { return mRequestedTriggerSource; }
    int32_t GetTriggerSource() const { return mTriggerSource; }
    uint64_t GetPulsePeriod() const { return static_cast<uint64_t>(mPulsePeriod.Get()); }
    uint64_t GetPeriod() const { return static_cast<uint64_t>(mPeriod.Get()); }
    uint64_t GetMinimumPeriod() const { return mMinimumPeriod; }

private:
    uint8_t mEnabled = 0;
    uint32_t mRequestedPulses = 1;
    uint32_t mNumberPulses = 1;
    int32_t mRequestedTriggerSource = 1;
    // Set by every gate-timing computation; 0 (requested source not used) until the first.
    int32_t mTriggerSource = 0;
    TDDGTime mPulsePeriod{kDefaultMinimumPeriod};
    TDDGTime mPeriod{kDefaultMinimumPeriod};
    uint64_t mPeriodStep = kDefaultPeriodStep;
    uint64_t mMinimumPeriod = kDefaultMinimumPeriod;
    uint64_t mMaximumPeriod = kDefaultMaximumPeriod;
    double mMaximumFrequency = 1e12 / static_cast<double>(kDefaultMinimumPeriod);
};
