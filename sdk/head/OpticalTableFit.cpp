// The optical-table fit of the intensifier record: trimming the table to its last rising run and
// the least-squares quadratic of column 0 over the mean of columns 1 and 3.
#include "head/OpticalTableFit.h"

#include <algorithm>

#include "head/IntensifierRecord.h"

namespace {

// Loads a four-column optical table into the intensifier record and fits column 0 as a quadratic
// of the mean of columns 1 and 3. FitOpticalTable clears the old table, copies the new rows, has
// TrimOpticalTable drop leading ones, and sums the rest into normal equations. These are solved
// through the LU helpers, and the coefficients are stored only once the whole solution is ready.
constexpr std::size_t kTerms = 3;  // c0 + c1·x + c2·x²
constexpr int32_t kFewestRowsFitted = 4;

using TNormalMatrix = TSquareMatrix<kTerms>;
using TVector = std::array<double, kTerms>;

}  // namespace

double RaiseToPower(double x, int32_t n) {
    return std::pow(x, static_cast<double>(n));
}

void TIntensifierRecord::TrimOpticalTable() {
    const std::vector<float>& measuredA = mColumns[1];
    const std::vector<float>& measuredB = mColumns[3];
    std::size_t start = 0;
    for (std::size_t i = measuredA.size(); i-- > 1;) {
        if (measuredA[i - 1] >= measuredA[i] || measuredB[i - 1] >= measuredB[i]) {
            start = i;
        }
    }
    // Every column loses the same number of leading rows, so the entries of one row stay together.
    for (std::vector<float>& column : mColumns) {
        column.erase(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(start));
    }
}

int32_t TIntensifierRecord::FitOpticalTable(std::array<std::span<const float>, kColumns> columns,
                                            int32_t rows) {
    ClearOpticalTable();
    // A negative row count becomes 0, and the shortest column limits the copy, so no span is read
    // past its end.
    std::size_t count = rows > 0 ? static_cast<std::size_t>(rows) : 0;
    for (const std::span<const float> column : columns) {
        count = std::min(count, column.size());
    }
    for (std::size_t c = 0; c < mColumns.size(); ++c) {
        mColumns[c].assign(columns[c].begin(),
                           columns[c].begin() + static_cast<std::ptrdiff_t>(count));
    }
    TrimOpticalTable();
    // Too few rows is not an error: the trimmed table stays loaded and kRead is returned without a
    // fit.
    if (GetPoints() < kFewestRowsFitted) {
        return kRead;
    }

    // Normal equations of the design rows (1, x, x²); a row whose abscissa is not a positive
    // finite number adds nothing.
    TNormalMatrix normal{};
    TVector rightHandSide{};
    for (std::size_t k = 0; k < mColumns[0].size(); ++k) {
        const double x =
            0.5 * (static_cast<double>(mColumns[1][k]) + static_cast<double>(mColumns[3][k]));
        if (!std::isfinite(x) || !(x > 0.0)) {
            continue;
        }
        // With 2 and 4 in columns 1 and 3, x is 3 and the design row is 1, 3, 9; a column 0 value
        // of 5 then adds 5, 15, 45 to the right-hand side.
        TVector design{};
        for (std::size_t j = 0; j < kTerms; ++j) {
            design[j] = RaiseToPower(x, static_cast<int32_t>(j));
        }
        for (std::size_t i = 0; i < kTerms; ++i) {
            for (std::size_t j = 0; j < kTerms; ++j) {
                normal[i][j] += design[i] * design[j];
            }
            rightHandSide[i] += design[i] * static_cast<double>(mColumns[0][k]);
        }
    }
    std::array<int32_t, kTerms> index{};
    double sign = 1.0;
    // `normal` holds its LU factors from here on. If every row was skipped the matrix is all zero,
    // and the fit ends as singular with the rows still loaded.
    if (LUDecompose(normal, index, sign) != 0) {
        return kSingularFit;
    }
    TNormalMatrix inverse{};
    // Solving for unit vector j gives column j of the inverse; the one decomposition serves all
    // three solves.
    for (std::size_t j = 0; j < kTerms; ++j) {
        TVector unit{};
        unit[j] = 1.0;
        LUBackSubstitute(normal, index, unit);
        for (std::size_t i = 0; i < kTerms; ++i) {
            inverse[i][j] = unit[i];
        }
    }
    TCoefficients coefficients{};
    for (std::size_t i = 0; i < kTerms; ++i) {
        for (std::size_t j = 0; j < kTerms; ++j) {
            coefficients[i] += inverse[i][j] * rightHandSide[j];
        }
    }
    mCoefficients = coefficients;
    return kRead;
}
