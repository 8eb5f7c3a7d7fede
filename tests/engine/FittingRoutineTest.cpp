/*
 * Checks what TFittingRoutine offers every minimiser: the residual over the points inside the
 * windows, the residual of a shifted model, the FindShift walk that searches for the best shift,
 * and the arguments the constructor refuses. TNoMinimiser makes the base usable alone, and small
 * model functions make each residual easy to work out by hand. The walk tests use a model that
 * also logs its x values in TRecordingModel's static state, so Reset has to come before a walk
 * whose log is read.
 */
#include "RecordingModel.h"
#include "engine/DownhillSimplex.h"
#include "engine/FittingRoutine.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using engine_test::TRecordingModel;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The base with a minimiser that does nothing, so its own operations can be driven.
class TNoMinimiser : public TFittingRoutine {
public:
    using TFittingRoutine::TFittingRoutine;
    int Minimise() override { return 0; }
};

// Ignores x, so the single parameter is the model's value at every point and a test can choose the
// deviation directly.
double ConstantModel(const double* parameters, double) {
    return parameters[0];
}
double ShiftModel(const double* parameters, double x) {
    return parameters[0] + x;
}

// With a single point the mean is that point's own term, so the result shows the weighting of one
// pair of y and f.
double Residual(double y, double f) {
    const double x[1] = {0.0};
    const double ys[1] = {y};
    TNoMinimiser fitter(ConstantModel, 1, x, ys, 1);
    return fitter.Residual(&f);
}

}  // namespace

TEST(FittingRoutine, ResidualWeighsEachPointRelativeToItsValue) {
    struct Case {
        double y;
        double f;
        double expected;
    };
    // The fourfold weight starts strictly above 0.12. The last row shows that a point at y = 0
    // escapes it: its 2.5 is well above the limit and still counts once.
    const Case cases[] = {
        {4.0, 3.5, 0.0625},                            // (4 - 3.5)^2 / 4
        {0.75, 0.45, 0.12},                            // exactly 0.12: not weighted
        {1.0, 1.0 - std::sqrt(0.1200001), 0.4800004},  // above 0.12: four times
        {0.0, -2.5, 2.5},                              // y = 0: |f|, not divided
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Residual(c.y, c.f), c.expected, 1e-9) << "y " << c.y << " f " << c.f;
    }
}

TEST(FittingRoutine, ResidualIsTheMeanOverPointsInsideBothWindowsBoundsIncluded) {
    // The other five points each fail one bound: 9.999 lies below the x window, 1000.01 above and
    // 9.99 below the y window, and a NaN in x or in y is inside no window. The sum is divided by
    // the two points that count, not by seven.
    const double x[] = {10.0, 4095.0, 9.999, 20.0, kNaN, 30.0, 40.0};
    const double y[] = {10.0, 1000.0, 50.0, 1000.01, 50.0, kNaN, 9.99};
    TNoMinimiser fitter(ConstantModel, 1, x, y, 7);
    fitter.SetXWindow(10.0, 4095.0);
    fitter.SetYWindow(10.0, 1000.0);
    const double f = 12.0;
    // Only the two points on the bounds count: (10 - 12)^2 / 10 = 0.4 -> weighted 1.6, and
    // (1000 - 12)^2 / 1000 = 976.144 -> weighted 3904.576.
    EXPECT_NEAR(fitter.Residual(&f), (1.6 + 3904.576) / 2.0, 1e-9);
}

TEST(FittingRoutine, NoCountingPointGivesTheLargestFiniteDouble) {
    const double f = 1.0;
    // Null arrays are accepted when the point count is 0; with one point a null x is refused at
    // construction.
    TNoMinimiser empty(ConstantModel, 1, nullptr, nullptr, 0);
    EXPECT_EQ(empty.Residual(&f), kLargest);
    double residual = 0.0;
    // Having no point to count is not an error here: the call returns 0 and the residual alone
    // tells, as a value no real fit can exceed.
    EXPECT_EQ(empty.ShiftedResidual(0.0, &f, residual, false), 0);
    EXPECT_EQ(residual, kLargest);

    const double x[] = {1.0, 2.0};
    const double y[] = {1.0, 2.0};
    TNoMinimiser outside(ConstantModel, 1, x, y, 2);
    outside.SetXWindow(5.0, 6.0);
    EXPECT_EQ(outside.Residual(&f), kLargest);
}

TEST(FittingRoutine, ShiftedResidualMovesTheModelAlongEitherAxis) {
    const double x[] = {1.0, 2.0, 3.0};
    const double y[] = {2.0, 4.0, 0.0};
    TNoMinimiser fitter(ShiftModel, 1, x, y, 3);
    const double p = 0.0;
    double alongX = 0.0;
    double alongY = 0.0;
    // The second point deviates by 1 from y = 4 and adds 1/4. Residual would multiply that by
    // four, being above 0.12, but the shifted residual leaves it unweighted.
    fitter.ShiftedResidual(1.0, &p, alongX, false);  // f = x + 1: 2, 3, 4
    fitter.ShiftedResidual(1.0, &p, alongY, true);   // f = x - 1: 0, 1, 2
    // The point at y = 0 adds its absolute deviation instead of dividing by zero.
    EXPECT_NEAR(alongX, (0.0 + 1.0 / 4.0 + 4.0) / 3.0, 1e-12);
    EXPECT_NEAR(alongY, (4.0 / 2.0 + 9.0 / 4.0 + 2.0) / 3.0, 1e-12);
}

namespace {

// One point at (0, 1) and a model 1 + (x - 23)^2: the shifted residual is (s - 23)^4.
double ParabolaAt23(const double* parameters, double x) {
    // Called only to log x; the value it returns is dropped and the parabola below is the model's
    // result.
    TRecordingModel::Model(parameters, x);
    return 1.0 + (x - 23.0) * (x - 23.0);
}

// With x = 0 the logged x is the shift itself, and y = 1 keeps the division by y from changing the
// residual.
const double kPointX[1] = {0.0};
const double kPointY[1] = {1.0};

}  // namespace

TEST(FittingRoutine, FindShiftTurnsAndHalvesTheStepEachTimeTheResidualRises) {
    TRecordingModel::Reset(1, [](const double*) { return 0.0; });
    TNoMinimiser fitter(ParabolaAt23, 1, kPointX, kPointY, 1);
    const double p = 0.0;
    double shift = 0.0;
    double residual = 0.0;
    ASSERT_EQ(fitter.FindShift(&p, 10.0, 0.01, shift, residual, false), 0);
    const std::vector<double> firstShifts(TRecordingModel::sXs.begin(),
                                          TRecordingModel::sXs.begin() + 8);
    // The residual (s - 23)^4 falls from 28561 at 10 to 81 at 20 and rises to 2401 at 30, so the
    // step of 10 becomes -5. It falls to 16 at 25 and rises to 81 at 20, giving +2.5; then 22.5 is
    // better and 25 worse, giving -1.25 and 23.75. Each value is compared with the one just before
    // it, not with the best so far.
    EXPECT_EQ(firstShifts, (std::vector<double>{10.0, 20.0, 30.0, 25.0, 20.0, 22.5, 25.0, 23.75}));
    EXPECT_NEAR(shift, 23.0, 0.02);
    // The residual reported has to belong to the shift reported, not to a neighbouring step of the
    // walk.
    EXPECT_NEAR(residual, std::pow(shift - 23.0, 4), 1e-12);
}

TEST(FittingRoutine, FindShiftWithAStepWithinTheToleranceReportsTheStart) {
    // A zero step with a tolerance of 0 is within it too: the walk ends before it starts.
    const double cases[][2] = {{0.005, 0.01}, {0.0, 0.01}, {0.0, 0.0}};
    for (const auto& [step, tolerance] : cases) {
        TRecordingModel::Reset(1, [](const double*) { return 0.0; });
        TNoMinimiser fitter(ParabolaAt23, 1, kPointX, kPointY, 1);
        fitter.SetShiftLimits(-1000.0, 1000.0, step);
        const double p = 0.0;
        double shift = 0.0;
        double residual = 0.0;
        ASSERT_EQ(fitter.FindShift(&p, 10.0, tolerance, shift, residual, false), 0) << step;
        // The model is evaluated once, at the start of 10, which gives the residual (10 - 23)^4 =
        // 13^4. That the last case also succeeds shows that a step equal to the tolerance counts
        // as within it.
        EXPECT_EQ(TRecordingModel::sXs.size(), 1u) << step;
        EXPECT_EQ(shift, 10.0) << step;
        EXPECT_EQ(residual, std::pow(13.0, 4)) << step;
    }
}

TEST(FittingRoutine, FindShiftFindsNoShiftWhenTheWalkLeavesItsLimitsOrNoPointCounts) {
    const double p = 0.0;
    double shift = -7.0;
    double residual = -7.0;

    TRecordingModel::Reset(1, [](const double*) { return 0.0; });
    TNoMinimiser crossing(ParabolaAt23, 1, kPointX, kPointY, 1);
    crossing.SetShiftLimits(-1000.0, 15.0, 10.0);  // the walk towards 23 leaves at 20
    EXPECT_EQ(crossing.FindShift(&p, 10.0, 0.01, shift, residual, false), -1);

    TNoMinimiser nothingCounts(ParabolaAt23, 1, kPointX, kPointY, 1);
    nothingCounts.SetXWindow(5.0, 6.0);
    EXPECT_EQ(nothingCounts.FindShift(&p, 10.0, 0.01, shift, residual, false), -1);

    // Neither failure may touch the outputs, so the -7 set beforehand survives both calls.
    EXPECT_EQ(shift, -7.0);
    EXPECT_EQ(residual, -7.0);
}

TEST(FittingRoutine, FindShiftRefusesArgumentsThatCannotEndAWalk) {
    struct Case {
        const char* name;
        double lower;
        double upper;
        double step;
        double tolerance;
    };
    // A zero step is refused here because its tolerance is negative and no step size can come
    // within it; with a tolerance of 0 or more it ends at the start instead. Halving an infinite
    // step leaves it infinite, and limits that are crossed have no shift between them.
    const Case cases[] = {
        {"negative tolerance", -1000.0, 1000.0, 10.0, -0.01},
        {"NaN tolerance", -1000.0, 1000.0, 10.0, kNaN},
        {"zero step", -1000.0, 1000.0, 0.0, -1.0},
        {"infinite step", -1000.0, 1000.0, kInf, 0.01},
        {"infinite limits", -kInf, kInf, 10.0, 0.01},
        {"NaN limit", kNaN, 1000.0, 10.0, 0.01},
        {"crossed limits", 1000.0, -1000.0, 10.0, 0.01},
    };
    const double p = 0.0;
    for (const Case& c : cases) {
        TRecordingModel::Reset(1, [](const double*) { return 0.0; });
        TNoMinimiser fitter(ParabolaAt23, 1, kPointX, kPointY, 1);
        fitter.SetShiftLimits(c.lower, c.upper, c.step);
        double shift = 0.0;
        double residual = 0.0;
        EXPECT_EQ(fitter.FindShift(&p, 10.0, c.tolerance, shift, residual, false), -1) << c.name;
        // The empty log shows that the arguments are checked before the model is evaluated for the
        // first time.
        EXPECT_TRUE(TRecordingModel::sXs.empty()) << c.name;
    }
}

TEST(FittingRoutine, FindShiftIsBoundedWhenItsStepCannotMoveTheShift) {
    // A flat residual never turns the walk, and a step far below the shift's resolution never
    // moves it towards the limits: only the pass bound ends it.
    TRecordingModel::Reset(1, [](const double*) { return 0.0; });
    const double p = 0.0;
    TNoMinimiser fitter(ConstantModel, 1, kPointX, kPointY, 1);
    // Doubles near 10 lie about 1.8e-15 apart, so 10 + 1e-20 is still 10. The step is also far
    // above the tolerance of 1e-30, so the walk does not end as converged, and running out of
    // passes gives -1.
    fitter.SetShiftLimits(-1000.0, 1000.0, 1e-20);
    double shift = 0.0;
    double residual = 0.0;
    EXPECT_EQ(fitter.FindShift(&p, 10.0, 1e-30, shift, residual, false), -1);
}

TEST(FittingRoutine, ConstructionRefusesFitsWithoutParametersOrPoints) {
    const double x[1] = {0.0};
    // Both ends of the range are refused: no parameter at all, and a count whose successor wraps
    // to 0 in 32 bits.
    for (const uint32_t count : {0u, 0xFFFFFFFFu}) {
        try {
            TNoMinimiser fitter(ConstantModel, count, x, x, 1);
            // Reached only when the constructor accepts the count, since a throw skips it.
            ADD_FAILURE() << count;
        } catch (const TOrvelException& e) {
            EXPECT_EQ(e.GetCode(), 10000);
        }
    }
    EXPECT_THROW(TNoMinimiser(nullptr, 1, x, x, 1), TOrvelException);
    EXPECT_THROW(TNoMinimiser(ConstantModel, 1, nullptr, x, 1), TOrvelException);
    // The derived minimiser has to refuse a null pointer at construction too, before any call to
    // Minimise.
    EXPECT_THROW(TDownhillSimplex(ConstantModel, 1, nullptr, x, x, x, 1, 1e-6, 10, 1),
                 TOrvelException);
}
