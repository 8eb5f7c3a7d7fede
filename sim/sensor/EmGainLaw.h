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
    double temperatureCoefficient = 0.01;  // per degree
    double referenceCelsius = -65.0;
    double ageing = 0.0;  // 0 new .. below 1
};

// A register of N multiplication stages, each adding an electron with probability p for every
// electron passing it, so G = (1 + p)^N. p rises with the EM register value x (0..4095), rises as
// the sensor gets colder and is reduced by ageing:
//   p = scale x (exp(x / curvature) - 1) x exp(-k (T - Tref)) x (1 - ageing),
// so G(0) = 1.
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
