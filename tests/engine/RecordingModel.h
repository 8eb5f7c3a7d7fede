// A model for fitter tests that records every parameter vector it is called with and evaluates a
// test's objective; with one point at (0, 0) the fitter's residual is |objective|.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace engine_test {

struct TRecordingModel {
    static inline uint32_t sParameterCount = 0;
    static inline std::vector<std::vector<double>> sCalls;
    static inline std::vector<double> sXs;
    static inline std::function<double(const double*)> sObjective;

    // Starts a recording for `parameterCount` parameters with `objective`.
    static void Reset(uint32_t parameterCount, std::function<double(const double*)> objective) {
        sParameterCount = parameterCount;
        sCalls.clear();
        sXs.clear();
        sObjective = std::move(objective);
    }

    static double Model(const double* parameters, double x) {
        sCalls.emplace_back(parameters, parameters + sParameterCount);
        sXs.push_back(x);
        return sObjective(parameters);
    }
};

// One point at the origin: the residual of a vector is the objective's magnitude.
inline const double kOriginX[1] = {0.0};
inline const double kOriginY[1] = {0.0};

}  // namespace engine_test
