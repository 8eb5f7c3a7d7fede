// Synthetic EM gain profiles for engine tests: the gain schedule of a profile measurement and
// points drawn from the exponential gain law, optionally with seeded relative noise.
#pragma once

#include "engine/EMProfile.h"

#include <cmath>
#include <random>
#include <vector>

namespace engine_test {

// The law the synthetic camera follows: gain = exp(A exp(B / (DAC + C))).
struct TGainLaw {
    double a = 23000.0;
    double b = -120000.0;
    double c = 11500.0;

    double Gain(double dac) const { return std::exp(a * std::exp(b / (dac + c))); }
};

// EM gain settings of a gain profile: 100 to 1000 by 100, then 1100 to 4095 by 25.
inline std::vector<double> GainSchedule() {
    std::vector<double> dacs;
    for (int dac = 100; dac <= 1000; dac += 100) {
        dacs.push_back(dac);
    }
    for (int dac = 1100; dac <= 4095; dac += 25) {
        dacs.push_back(dac);
    }
    return dacs;
}

inline TEMProfilePoint PointAt(double temperature, double dac, double gain) {
    return TEMProfilePoint{temperature, dac, gain * 350.0, gain};
}

// A profile at `temperature` whose gains follow `gainAt` over `dacs`, each multiplied by
// (1 + noise) with noise normally distributed of the given relative size.
template <class GainAt>
TEMProfile MakeProfile(int temperature, float hsSpeed, const std::vector<double>& dacs,
                       GainAt gainAt, double relativeNoise = 0.0, unsigned seed = 1,
                       int adChannel = 0) {
    TEMProfile profile(1234, adChannel, temperature, 0, hsSpeed, 1, 0.6f);
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, relativeNoise > 0.0 ? relativeNoise : 1.0);
    for (const double dac : dacs) {
        const double factor = relativeNoise > 0.0 ? 1.0 + noise(generator) : 1.0;
        profile.AddPoint(PointAt(temperature, dac, gainAt(dac) * factor));
    }
    return profile;
}

}  // namespace engine_test
