// First-order thermal lag of the simulated sensor.
#include "sim/head/ThermalModel.h"

#include <algorithm>
#include <cmath>

#include "util/Clock.h"

namespace OrvelSim {
namespace {

// Computes the sensor temperature lazily: no thread runs, and calls that read or change the
// thermal state first bring it up to the clock's present time. The mutex guards that state, which
// const getters also move forward. Reading adds bounded random noise to the result, and both
// Temperature and Reading add the test disturbance on top without feeding it back into the lag.
constexpr double kReadingNoiseBound = 0.1;
constexpr uint64_t kNoiseStream = 0x7E3A11C0FFEEULL;  // keeps readings apart from frame noise

}  // namespace

ThermalModel::ThermalModel(const ThermalParameters& parameters, const FaultSwitches& faults,
                           Clock clock)
    : mParameters(parameters),
      mFaults(faults),
      mClock(clock ? std::move(clock) : Clock(&OrvelUtility::SdkClock::Microseconds)),
      mTemperature(parameters.ambientCelsius),
      mLastUpdateMicroseconds(mClock()),
      mTarget(parameters.ambientCelsius),
      mNoise(parameters.seed ^ kNoiseStream) {}

// Brings the temperature up to now under the regime that held since the last update, then
// applies a change of the over-temperature fault.
void ThermalModel::AdvanceLocked() const {
    const uint64_t now = mClock();
    // If the clock steps back, no time passes and the later stamp is kept, so no interval is
    // counted twice.
    const double elapsedSeconds = now > mLastUpdateMicroseconds
                                      ? static_cast<double>(now - mLastUpdateMicroseconds) / 1e6
                                      : 0.0;
    mLastUpdateMicroseconds = std::max(now, mLastUpdateMicroseconds);
    const double equilibrium = (mCoolerOn && !mTripped)
                                   ? std::max(mTarget, mParameters.floorCelsius)
                                   : mParameters.ambientCelsius;
    const double timeConstant = std::max(mParameters.timeConstantSeconds, 1e-6);
    // The exact solution of the lag, so the result does not depend on how often it is called. From
    // 20 degrees toward -60 with a 60 s constant, 60 s leave -60 + 80 x 0.368, about -30.6.
    mTemperature =
        equilibrium + (mTemperature - equilibrium) * std::exp(-elapsedSeconds / timeConstant);
    const bool fault = mFaults.overTemperature;
    // Checked after the lag step, so the elapsed time still counts with the cooler as it was.
    // Clearing the fault leaves mCoolerOn false, so cooling waits for a new SetCoolerOn.
    if (fault && !mTripped) {
        mTripped = true;
        mCoolerOn = false;
    } else if (!fault && mTripped) {
        mTripped = false;
    }
}

void ThermalModel::SetTarget(double celsius) {
    std::lock_guard lock(mMutex);
    // Time already passed is settled against the old target before it changes.
    AdvanceLocked();
    mTarget = celsius;
}

double ThermalModel::Target() const {
    std::lock_guard lock(mMutex);
    return mTarget;
}

void ThermalModel::SetCoolerOn(bool on) {
    std::lock_guard lock(mMutex);
    AdvanceLocked();
    // A request made while tripped is dropped, not remembered for later.
    mCoolerOn = on && !mTripped;
}

bool ThermalModel::IsCoolerOn() const {
    std::lock_guard lock(mMutex);
    AdvanceLocked();
    return mCoolerOn;
}

bool ThermalModel::IsTripped() const {
    std::lock_guard lock(mMutex);
    AdvanceLocked();
    return mTripped;
}

void ThermalModel::SetDisturbance(Disturbance disturbance) {
    std::lock_guard lock(mMutex);
    mDisturbance = std::move(disturbance);
}

double ThermalModel::Temperature() const {
    std::lock_guard lock(mMutex);
    AdvanceLocked();
    // The disturbance runs with the mutex held, so it must not call back into this model.
    return mTemperature + (mDisturbance ? mDisturbance(mLastUpdateMicroseconds) : 0.0);
}

double ThermalModel::Reading() {
    std::lock_guard lock(mMutex);
    AdvanceLocked();
    std::normal_distribution<double> noise(0.0, std::max(mParameters.readingNoiseCelsius, 0.0));
    // Zero or negative noise draws nothing, as a normal distribution needs a positive deviation.
    const double error = mParameters.readingNoiseCelsius > 0.0 ? noise(mNoise) : 0.0;
    const double disturbance = mDisturbance ? mDisturbance(mLastUpdateMicroseconds) : 0.0;
    return mTemperature + disturbance + std::clamp(error, -kReadingNoiseBound, kReadingNoiseBound);
}

}  // namespace OrvelSim
