// Poisson draws of one fixed mean, set up once and drawn many times (every pixel of a column
// shares its mean): inversion over a cumulative table for small means, Hoermann's transformed
// rejection with squeeze (PTRS) for larger ones.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sensor/NoiseSource.h"

namespace OrvelSim {

class PoissonSampler {
public:
    // Means from here on use rejection; below, the table.
    static constexpr double kRejectionFrom = 10.0;

    // A mean that is not positive and finite gives 0 every time.
    explicit PoissonSampler(double mean);

    uint64_t Draw(NoiseSource& noise) const;
    double Mean() const { return mMean; }

private:
    uint64_t DrawByRejection(NoiseSource& noise) const;

    double mMean = 0.0;
    std::vector<double> mCumulative;  // P(X <= k), inversion only
    // PTRS constants.
    double mLogMean = 0.0;
    double mB = 0.0;
    double mA = 0.0;
    double mLogInverseAlpha = 0.0;
    double mVr = 0.0;
};

}  // namespace OrvelSim
