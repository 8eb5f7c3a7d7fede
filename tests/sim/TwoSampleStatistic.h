// The two-sample Kolmogorov-Smirnov statistic, for the simulator's tests of one law drawn two
// ways.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvelTest {

// The largest distance between the empirical distribution functions of `a` and `b`; ties
// (integer-valued samples) step both at once. Below 1.63 sqrt(1/n + 1/m) at the 1 % level.
inline double TwoSampleStatistic(std::vector<double> a, std::vector<double> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    double largest = 0.0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const double x = std::min(a[i], b[j]);
        while (i < a.size() && a[i] <= x) {
            ++i;
        }
        while (j < b.size() && b[j] <= x) {
            ++j;
        }
        largest = std::max(largest, std::abs(static_cast<double>(i) / a.size() -
                                             static_cast<double>(j) / b.size()));
    }
    return largest;
}

}  // namespace OrvelTest
