// The small linear algebra behind the intensifier record's optical-table fit: LU decomposition
// with implicit partial pivoting (Crout's method) and the matching solve, and the integer power
// the fit and the head controller's acquisition set-up share.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

template <std::size_t N>
using TSquareMatrix = std::array<std::array<double, N>, N>;

// x raised to the power n (n taken as a double).
double RaiseToPower(double x, int32_t n);

// Replaces `a` by its LU decomposition with row interchanges: `index` records the row swapped
// into each position and `sign` is +1 or -1 by the parity of the swaps. 0, or -1 (and `a`
// unchanged) when a row of `a` has no non-zero entry. A zero pivot is replaced by 1e-20 and the
// decomposition goes on.
template <std::size_t N>
int32_t LUDecompose(TSquareMatrix<N>& a, std::array<int32_t, N>& index, double& sign) {
    std::array<double, N> scale{};
    sign = 1.0;
    for (std::size_t i = 0; i < N; ++i) {
        double big = 0.0;
        for (std::size_t j = 0; j < N; ++j) {
            big = std::abs(a[i][j]) > big ? std::abs(a[i][j]) : big;
        }
        if (big == 0.0) {
            return -1;
        }
        scale[i] = 1.0 / big;
    }
    for (std::size_t j = 0; j < N; ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (std::size_t k = 0; k < i; ++k) {
                sum -= a[i][k] * a[k][j];
            }
            a[i][j] = sum;
        }
        double big = 0.0;
        std::size_t pivot = j;  // stays when no row compares as larger (NaN entries)
        for (std::size_t i = j; i < N; ++i) {
            double sum = a[i][j];
            for (std::size_t k = 0; k < j; ++k) {
                sum -= a[i][k] * a[k][j];
            }
            a[i][j] = sum;
            const double weight = scale[i] * std::abs(sum);
            if (weight >= big) {
                big = weight;
                pivot = i;
            }
        }
        if (pivot != j) {
            std::swap(a[pivot], a[j]);
            sign = -sign;
            scale[pivot] = scale[j];
        }
        index[j] = static_cast<int32_t>(pivot);
        if (a[j][j] == 0.0) {
            a[j][j] = 1.0e-20;
        }
        const double reciprocal = 1.0 / a[j][j];
        for (std::size_t i = j + 1; i < N; ++i) {
            a[i][j] *= reciprocal;
        }
    }
    return 0;
}

// Solves a·x = b in place for `a` and `index` from LUDecompose.
template <std::size_t N>
void LUBackSubstitute(const TSquareMatrix<N>& a, const std::array<int32_t, N>& index,
                      std::array<double, N>& b) {
    std::ptrdiff_t first = -1;  // the first non-zero entry of b, where the forward sums start
    for (std::size_t i = 0; i < N; ++i) {
        const auto p = static_cast<std::size_t>(index[i]);
        double sum = b[p];
        b[p] = b[i];
        if (first != -1) {
            for (auto j = static_cast<std::size_t>(first); j < i; ++j) {
                sum -= a[i][j] * b[j];
            }
        } else if (sum != 0.0) {
            first = static_cast<std::ptrdiff_t>(i);
        }
        b[i] = sum;
    }
    for (std::size_t i = N; i-- > 0;) {
        double sum = b[i];
        for (std::size_t j = i + 1; j < N; ++j) {
            sum -= a[i][j] * b[j];
        }
        b[i] = sum / a[i][i];
    }
}
