// The sensor temperature of a simulated head: a first-order lag toward the set point while the
// cooler runs, toward ambient while it is off, on the SDK clock (so a time scale makes a
// cool-down take milliseconds). The over-temperature fault trips the cooler off.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

#include "sim/config/FaultSwitches.h"

namespace OrvelSim {

struct ThermalParameters {
    double ambientCelsius = 20.0;       // where the sensor drifts with the cooler off
    double timeConstantSeconds = 60;    // of camera time
    double readingNoiseCelsius = 0.03;  // rms; readings stay within 0.1 degrees of the truth
    uint64_t seed = 1;
    // The coldest the cooler reaches: a lower target is never reached.
    double floorCelsius = -273.0;
};

class ThermalModel {
public:
    // Microseconds of camera time; the SDK clock unless a test supplies its own.
    using Clock = std::function<uint64_t()>;

    ThermalModel(const ThermalParameters& parameters, const FaultSwitches& faults,
                 Clock clock = {});
    ThermalModel(const ThermalModel&) = delete;
    ThermalModel& operator=(const ThermalModel&) = delete;

    void SetTarget(double celsius);
    double Target() const;
    // Switching on has no effect while the over-temperature fault holds the cooler tripped.
    void SetCoolerOn(bool on);
    bool IsCoolerOn() const;
    // Over-temperature: the cooler tripped off and stays off until it is switched on again
    // after the fault has cleared.
    bool IsTripped() const;

    // The sensor's true temperature now.
    double Temperature() const;
    // A measurement of it, with reading noise.
    double Reading();
    double Ambient() const { return mParameters.ambientCelsius; }

    // Test hook: degrees added to the true temperature, as a function of camera microseconds
    // (a step, a drift); empty for none.
    using Disturbance = std::function<double(uint64_t)>;
    void SetDisturbance(Disturbance disturbance);

private:
    void AdvanceLocked() const;

    const ThermalParameters mParameters;
    const FaultSwitches& mFaults;
    const Clock mClock;
    mutable std::mutex mMutex;
    mutable double mTemperature;
    mutable uint64_t mLastUpdateMicroseconds;
    mutable bool mCoolerOn = false;
    mutable bool mTripped = false;
    double mTarget;
    std::mt19937_64 mNoise;
    Disturbance mDisturbance;
};

}  // namespace OrvelSim
