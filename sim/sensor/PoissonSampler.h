// Poisson draws of one fixed mean, set up once and drawn many times (every pixel of a column
// shares its mean): inversion over a cumulative table with a guide table (one uniform and a
// step or two per draw) for means of the charge a pixel holds, Hoermann's transformed rejection
// with squeeze (PTRS) for larger ones.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sensor/NoiseSource.h"

namespace OrvelSim {

class PoissonSampler {
public:
    // Means from here on use rejection; below, the table (at most some 1400 entries).
    static constexpr double kRejectionFrom = 4096.0;

    // A mean that is not positive and finite gives 0 every time.
    explicit PoissonSampler(double mean);

    uint64_t Draw(NoiseSource& noise) const;
    double Mean() const { return mMean; }

private:
    void BuildTable();
    uint64_t DrawByRejection(NoiseSource& noise) const;

    double mMean = 0.0;
    // Inversion only: P(X <= mFirst + k) for the k whose terms are not negligible, and per
    // slice j of the unit interval the first k whose cumulative value passes j / slices.
    uint64_t mFirst = 0;
    std::vector<double> mCumulative;
    std::vector<uint32_t> mGuide;
    // PTRS constants.
    double mLogMean = 0.0;
    double mB = 0.0;
    double mA = 0.0;
    double mLogInverseAlpha = 0.0;
    double mVr = 0.0;
};

}  // namespace OrvelSim
