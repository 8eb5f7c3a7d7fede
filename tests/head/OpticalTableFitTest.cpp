// The optical table fit: the LU solve, the trimming of the table to its last rising run and the
// least-squares quadratic, checked against hand-solved cases.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "IntensifierRecordHead.h"
#include "head/OpticalTableFit.h"

namespace {

// Column 0 holds the targets. Columns 1 and 3 hold the measured values whose mean is the abscissa
// of the fit, and columns 2 and 4 are filled with zeros only to give each column the same length.
struct Table {
    std::array<std::vector<float>, 5> columns;

    // A row whose two measured values are x - 0.25 and x + 0.25 (their mean is x).
    Table& Row(float target, float x) {
        columns[0].push_back(target);
        columns[1].push_back(x - 0.25f);
        columns[2].push_back(0.0f);
        columns[3].push_back(x + 0.25f);
        columns[4].push_back(0.0f);
        return *this;
    }

    // The row count is taken from column 0 alone, so a test can shorten another column and still
    // announce the full count.
    int32_t FitInto(TIntensifierRecord& record) const {
        return record.FitOpticalTable({columns[0], columns[1], columns[2], columns[3], columns[4]},
                                      static_cast<int32_t>(columns[0].size()));
    }
};

void ExpectCoefficients(const TIntensifierRecord& record, double c0, double c1, double c2) {
    // Guards the dereference below. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_TRUE(record.GetCoefficients());
    const auto& c = *record.GetCoefficients();
    EXPECT_NEAR(c[0], c0, 1e-9);
    EXPECT_NEAR(c[1], c1, 1e-9);
    EXPECT_NEAR(c[2], c2, 1e-9);
}

TEST(OpticalTableFit, LUSolveNeedsRowInterchanges) {
    // A zero in the first pivot: the rows must be swapped. Solution (1, 2, 3).
    TSquareMatrix<3> a{{{0, 2, 1}, {1, 1, 1}, {2, 1, 0}}};
    std::array<double, 3> b{7, 6, 4};
    std::array<int32_t, 3> index{};
    double sign = 0.0;
    // The decomposition replaces the matrix by its factors and notes the row swaps in index. The
    // back substitution needs both and turns b into the solution. Check of the first row: 0*1 +
    // 2*2 + 1*3 = 7.
    ASSERT_EQ(LUDecompose(a, index, sign), 0);
    LUBackSubstitute(a, index, b);
    EXPECT_NEAR(b[0], 1.0, 1e-12);
    EXPECT_NEAR(b[1], 2.0, 1e-12);
    EXPECT_NEAR(b[2], 3.0, 1e-12);
    // The sign depends on whether the number of swaps is even or odd, and either pivot choice is
    // acceptable here.
    EXPECT_TRUE(sign == 1.0 || sign == -1.0);

    // A row of zeros has no usable pivot, which is reported as -1.
    TSquareMatrix<3> zeroRow{{{1, 2, 3}, {0, 0, 0}, {4, 5, 6}}};
    EXPECT_EQ(LUDecompose(zeroRow, index, sign), -1);
}

TEST(OpticalTableFit, RaiseToPowerIsThePowerOfAnInteger) {
    EXPECT_EQ(RaiseToPower(2.0, 3), 8.0);
    EXPECT_EQ(RaiseToPower(1.5, 0), 1.0);
    EXPECT_EQ(RaiseToPower(2.0, -1), 0.5);
}

// record refers into head, so head must be declared first.
class OpticalTableFitOnRecord : public ::testing::Test {
protected:
    IntensifierRecordHead head;
    TIntensifierRecord& record = head.record;
};

TEST_F(OpticalTableFitOnRecord, ExactQuadraticIsRecovered) {
    Table table;
    // The x values and targets, such as 5.5 at x = 1 and 10 at x = 2, are exact in float. That is
    // what allows the tight tolerance of 1e-9 on the coefficients.
    for (float x = 1.0f; x <= 6.0f; x += 1.0f) {
        table.Row(2.0f + 3.0f * x + 0.5f * x * x, x);
    }
    ASSERT_EQ(table.FitInto(record), TIntensifierRecord::kRead);
    EXPECT_EQ(record.GetPoints(), 6);
    ExpectCoefficients(record, 2.0, 3.0, 0.5);
}

TEST_F(OpticalTableFitOnRecord, LeastSquaresMatchesTheHandSolvedNormalEquations) {
    // x = 1..4, y = 1, 3, 2, 5: the normal equations
    //   4 c0 + 10 c1 +  30 c2 =  11
    //  10 c0 + 30 c1 + 100 c2 =  33
    //  30 c0 + 100 c1 + 354 c2 = 111
    // give c = (5/4, -3/20, 1/4).
    Table table;
    table.Row(1, 1).Row(3, 2).Row(2, 3).Row(5, 4);
    ASSERT_EQ(table.FitInto(record), TIntensifierRecord::kRead);
    ExpectCoefficients(record, 1.25, -0.15, 0.25);
}

TEST_F(OpticalTableFitOnRecord, RowsWithoutAPositiveAbscissaCountForNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Table table;
    // The targets are far off the curve, so the fit would visibly bend if these rows entered the
    // sums. They still count as points: 2 + 4 + 1 = 7.
    table.Row(1000.0f, -1.0f).Row(-50.0f, 0.0f);
    for (float x = 1.0f; x <= 4.0f; x += 1.0f) {
        table.Row(2.0f + 3.0f * x + 0.5f * x * x, x);
    }
    table.Row(77.0f, nan);  // a comparison with NaN is no break either
    ASSERT_EQ(table.FitInto(record), TIntensifierRecord::kRead);
    EXPECT_EQ(record.GetPoints(), 7);
    ExpectCoefficients(record, 2.0, 3.0, 0.5);
}

TEST_F(OpticalTableFitOnRecord, TableIsTrimmedToItsLastRisingRun) {
    struct Case {
        std::string name;
        std::vector<float> firstMeasured;   // column 1
        std::vector<float> secondMeasured;  // column 3
        std::vector<float> kept;            // column 1 after trimming
    };
    // The kept rows start at a break, where a value is not greater than the one before it; an
    // equal value is a break too. In the third case column 1 breaks at row 1 (5 to 1) and column 3
    // at row 7 (7 to 7). The smaller start wins, so rows 1 to 8 stay, although column 3 still
    // repeats a value there.
    const std::vector<Case> cases{
        {"rising throughout", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {"column 1 falls from row 4 to 5",
         {1, 2, 3, 4, 9, 5, 6, 7, 8, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {5, 6, 7, 8, 10}},
        {"breaks at rows 1 and 7: the smallest counts",
         {5, 1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"column 3 repeats a value", {1, 2, 3, 4, 5}, {1, 2, 2, 3, 4}, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        // Filled by hand because Row ties both measured columns to one x, and these cases need
        // them to break at different rows.
        for (std::size_t i = 0; i < c.firstMeasured.size(); ++i) {
            table.columns[0].push_back(static_cast<float>(i));
            table.columns[1].push_back(c.firstMeasured[i]);
            table.columns[2].push_back(0.0f);
            table.columns[3].push_back(c.secondMeasured[i]);
            table.columns[4].push_back(0.0f);
        }
        table.FitInto(record);
        const auto column = record.GetColumn(1);
        EXPECT_EQ(std::vector<float>(column.begin(), column.end()), c.kept);
        // The cut must apply to the targets too, or they would no longer line up with the measured
        // values.
        EXPECT_EQ(record.GetColumn(0).size(), c.kept.size());
    }
}

TEST_F(OpticalTableFitOnRecord, FourRowsAreFittedThreeAreNot) {
    Table four;
    four.Row(1, 1).Row(3, 2).Row(2, 3).Row(5, 4);
    ASSERT_EQ(four.FitInto(record), TIntensifierRecord::kRead);
    EXPECT_TRUE(record.GetCoefficients());

    // Uses the same record on purpose. Three rows are a successful read without a fit, and the
    // coefficients of the four-row table must be gone.
    Table three;
    three.Row(1, 1).Row(3, 2).Row(2, 3);
    ASSERT_EQ(three.FitInto(record), TIntensifierRecord::kRead);
    EXPECT_EQ(record.GetPoints(), 3);
    EXPECT_FALSE(record.GetCoefficients()) << "an earlier fit does not survive";
}

TEST_F(OpticalTableFitOnRecord, NoSolutionGivesNoCoefficients) {
    Table negative;
    // No abscissa is positive, so no row enters the sums and the equations have no solution. The
    // values rise, so nothing is trimmed and the four points remain.
    negative.Row(1, -4).Row(2, -3).Row(3, -2).Row(4, -1);
    EXPECT_EQ(negative.FitInto(record), TIntensifierRecord::kSingularFit);
    EXPECT_FALSE(record.GetCoefficients());
    EXPECT_EQ(record.GetPoints(), 4);
}

TEST_F(OpticalTableFitOnRecord, RowsBeyondTheShortestColumnAreNotTaken) {
    Table table;
    for (float x = 1.0f; x <= 5.0f; x += 1.0f) {
        table.Row(x, x);
    }
    // Five rows are announced but column 4 has two, so two are taken. That is too few for a fit,
    // yet still a successful read.
    table.columns[4].resize(2);
    EXPECT_EQ(table.FitInto(record), TIntensifierRecord::kRead);
    EXPECT_EQ(record.GetPoints(), 2);
}

}  // namespace
