// The true EM gain of the simulated sensor, the curve a calibration has to recover. It is
// deliberately not the calibration's fit formula: a good calibration must be earned.
#pragma once

#include <cstdint>

namespace OrvelSim {

struct EmGainParameters {
    int32_t stages = 512;
    // With these, G is about 10 at x = 1800 and about 1000 at x = 3300 at Tref without ageing.
    double stageScale = 0.002727;
    double curvature = 1845.0;
    // EM register steps that cooling the sensor by one degree is worth (positive: colder, more
    // gain).
    double registerStepsPerDegree = 14.5;
    double referenceCelsius = -65.0;
    double ageing = 0.0;  // 0 new .. below 1

    friend bool operator==(const EmGainParameters&, const EmGainParameters&) = default;
};

// A register of N multiplication stages, each adding an electron with probability p for every
// electron passing it, so G = (1 + p)^N. p rises with the drive of the multiplication clock,
// which follows the EM register value x (0..4095) and is worth s more steps for every degree
// the sensor is colder than Tref, and is reduced by ageing:
//   d = max(x + s (Tref - T), 0),  p = scale x (exp(d / curvature) - 1) x (1 - ageing),
// and x = 0 switches the multiplication off: G(0) = 1 at any temperature.
//
// Why temperature is a shift of the drive: impact ionisation in the multiplication stages sets
// in where the clock's field passes a threshold, and cooling lowers that threshold (fewer
// phonons to lose energy to), so a degree of cooling does what a fixed rise of the clock
// amplitude does, at every gain. The calibration's model says the same (one DAC shift per
// degree), so the figures away from the fit temperature measure the calibration and the SDK's
// conversion rather than a mismatch of the simulator's temperature law: a law that scaled p with
// temperature instead needs 11.6 steps per degree at gain 10 and 15.9 at gain 1000, which no
// single shift factor follows (the recalibrated camera then missed by up to 12 % at -85 C). The
// gain's shape against x stays unlike the fitted formula, which the fit has to earn.
class EmGainLaw {
public:
    static constexpr uint32_t kMaximumRegisterValue = 4095;

    explicit EmGainLaw(const EmGainParameters& parameters) : mParameters(parameters) {}

    // Multiplication probability of one stage; 0 for x = 0. x is limited to 0..4095.
    double StageProbability(uint32_t registerValue, double celsius) const;
    // Mean gain (1 + p)^N.
    double Gain(uint32_t registerValue, double celsius) const;
    int32_t Stages() const { return mParameters.stages; }
    const EmGainParameters& Parameters() const { return mParameters; }

private:
    EmGainParameters mParameters;
};

}  // namespace OrvelSim
