// The simulated sensor's true EM gain law.
#include "sim/sensor/EmGainLaw.h"

#include <algorithm>
#include <cmath>

namespace OrvelSim {

// Turns a register value and a temperature into one stage's multiplication probability, which Gain
// then compounds over all stages.
double EmGainLaw::StageProbability(uint32_t registerValue, double celsius) const {
    if (registerValue == 0) {
        return 0.0;
    }
    const double x = static_cast<double>(std::min(registerValue, kMaximumRegisterValue));
    // With the default parameters, -75 C adds 14.5 x 10 = 145 steps, so 1800 drives like 1945.
    const double drive = std::max(
        x + mParameters.registerStepsPerDegree * (mParameters.referenceCelsius - celsius), 0.0);
    const double rise = std::expm1(drive / std::max(mParameters.curvature, 1.0));
    const double youth = std::clamp(1.0 - mParameters.ageing, 0.0, 1.0);
    return std::clamp(mParameters.stageScale * rise * youth, 0.0, 1.0);
}

double EmGainLaw::Gain(uint32_t registerValue, double celsius) const {
    const double p = StageProbability(registerValue, celsius);
    // Equals (1 + p)^N; log1p keeps precision for small p, and zero stages give 1.
    return std::exp(static_cast<double>(std::max(mParameters.stages, 0)) * std::log1p(p));
}

}  // namespace OrvelSim
