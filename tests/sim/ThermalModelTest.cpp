// The sensor temperature: first-order lag on camera time, cooler switching, reading noise,
// over-temperature, and the SDK clock's time scale.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeClock.h"
#include "sim/head/ThermalModel.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

namespace {

using namespace OrvelSim;
using OrvelSimTest::FakeClock;

// Checks a simulated sensor temperature against the closed-form exponential for a 60 s time
// constant. The fixture ties a noise-free model to a hand-advanced clock and a set of fault
// switches, so a test sets the target and cooler, moves the clock and compares the temperature
// exactly. The noise test builds its own model on such a clock, and the last test runs on the
// scaled SDK clock instead.
class ThermalModelTest : public ::testing::Test {
protected:
    static ThermalParameters Quiet() {
        ThermalParameters parameters;
        parameters.readingNoiseCelsius = 0.0;
        return parameters;
    }

    FakeClock clock;
    FaultSwitches faults;
    // Must stay declared after `clock` and `faults`: members initialise in declaration order, and
    // this initialiser uses both.
    ThermalModel thermal{Quiet(), faults, clock.Function()};
};

TEST_F(ThermalModelTest, CoolsTowardTheTargetWithItsTimeConstant) {
    EXPECT_DOUBLE_EQ(thermal.Temperature(), 20.0) << "starts at ambient";
    thermal.SetTarget(-60.0);
    thermal.SetCoolerOn(true);
    clock.AdvanceSeconds(60.0);
    // The sensor starts 80 degrees above the target, and one time constant leaves 80/e of that:
    // about -30.57.
    EXPECT_NEAR(thermal.Temperature(), -60.0 + 80.0 * std::exp(-1.0), 1e-9);
    clock.AdvanceSeconds(60.0);
    EXPECT_NEAR(thermal.Temperature(), -60.0 + 80.0 * std::exp(-2.0), 1e-9);
    clock.AdvanceSeconds(3600.0);
    EXPECT_NEAR(thermal.Temperature(), -60.0, 1e-9);
}

TEST_F(ThermalModelTest, ANewTargetStartsFromWhereTheSensorIs) {
    thermal.SetTarget(-60.0);
    thermal.SetCoolerOn(true);
    clock.AdvanceSeconds(60.0);
    const double reached = thermal.Temperature();
    thermal.SetTarget(-20.0);
    clock.AdvanceSeconds(30.0);
    // The remaining gap decays from `reached`, about -30.57, so half a time constant gives about
    // -26.41; restarting from ambient would miss this.
    EXPECT_NEAR(thermal.Temperature(), -20.0 + (reached + 20.0) * std::exp(-0.5), 1e-9);
}

TEST_F(ThermalModelTest, WarmsTowardAmbientWithTheCoolerOff) {
    thermal.SetTarget(-80.0);
    thermal.SetCoolerOn(true);
    clock.AdvanceSeconds(3600.0);
    thermal.SetCoolerOn(false);
    clock.AdvanceSeconds(60.0);
    // An hour is 60 time constants, so the sensor sits at -80, 100 degrees below ambient, when the
    // cooler goes off.
    EXPECT_NEAR(thermal.Temperature(), 20.0 - 100.0 * std::exp(-1.0), 1e-9);
    EXPECT_DOUBLE_EQ(thermal.Target(), -80.0) << "the target is kept";
}

TEST(ThermalModel, ReadingsStayWithinATenthOfADegree) {
    FakeClock clock;
    FaultSwitches faults;
    ThermalParameters noisy;
    noisy.readingNoiseCelsius = 0.1;
    ThermalModel thermal(noisy, faults, clock.Function());
    double sum = 0.0;
    constexpr int kReadings = 2000;
    for (int i = 0; i < kReadings; ++i) {
        const double reading = thermal.Reading();
        ASSERT_LE(std::abs(reading - 20.0), 0.1 + 1e-12);
        sum += reading;
    }
    // Catches a biased noise source, which the bound on single readings would let through.
    EXPECT_NEAR(sum / kReadings, 20.0, 0.01);
}

TEST_F(ThermalModelTest, OverTemperatureTripsTheCoolerUntilSwitchedOnAgain) {
    thermal.SetTarget(-60.0);
    thermal.SetCoolerOn(true);
    clock.AdvanceSeconds(600.0);
    faults.overTemperature = true;
    EXPECT_TRUE(thermal.IsTripped());
    EXPECT_FALSE(thermal.IsCoolerOn());
    thermal.SetCoolerOn(true);
    EXPECT_FALSE(thermal.IsCoolerOn()) << "cannot restart while tripped";
    const double tripped = thermal.Temperature();
    clock.AdvanceSeconds(60.0);
    // With the cooler still on, the temperature would keep sinking toward -60, so a rise shows
    // that cooling really stopped.
    EXPECT_GT(thermal.Temperature(), tripped) << "warming up";

    faults.overTemperature = false;
    EXPECT_FALSE(thermal.IsTripped());
    EXPECT_FALSE(thermal.IsCoolerOn()) << "stays off until the host switches it on";
    thermal.SetCoolerOn(true);
    EXPECT_TRUE(thermal.IsCoolerOn());
}

// With the SDK clock at scale 1000, a minute of camera time passes in 60 ms. The elapsed camera
// time is bracketed by clock readings, so the check holds however the threads are scheduled.
TEST(ThermalModel, SettlesOnTheScaledSdkClock) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    using OrvelUtility::SdkClock;
    FaultSwitches faults;
    ThermalParameters parameters;
    parameters.readingNoiseCelsius = 0.0;
    ThermalModel thermal(parameters, faults);

    thermal.SetTarget(-60.0);
    const uint64_t beforeStart = SdkClock::Microseconds();
    thermal.SetCoolerOn(true);
    const uint64_t afterStart = SdkClock::Microseconds();
    SleepMilliseconds(60000);
    const uint64_t beforeRead = SdkClock::Microseconds();
    const double temperature = thermal.Temperature();
    const uint64_t afterRead = SdkClock::Microseconds();

    // Takes microseconds, hence 60e6 for the time constant; the cast comes before the minus sign
    // because negating the unsigned value would wrap.
    const auto expected = [](uint64_t elapsed) {
        return -60.0 + 80.0 * std::exp(-static_cast<double>(elapsed) / 60e6);
    };
    EXPECT_GE(beforeRead - afterStart, 60000000u);
    // Cooling only lowers the temperature, so the shortest possible elapsed time gives the upper
    // bound and the longest gives the lower.
    EXPECT_LE(temperature, expected(beforeRead - afterStart) + 1e-9);
    EXPECT_GE(temperature, expected(afterRead - beforeStart) - 1e-9);
}

}  // namespace
