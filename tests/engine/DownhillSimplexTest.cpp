/*
 * Tests the minimiser through the sequence of parameter sets it asks its model to evaluate.
 * TRecordingModel is static: Reset sets the parameter count and the objective, and sCalls collects
 * the evaluated points, so each test resets it before minimising. Knowing how many evaluations a
 * run makes lets the tests find the start simplex of a later run or the final centroid by index.
 * The rest cover known minima, which result is kept between runs, and NaN, infinite or throwing
 * models.
 */
#include "RecordingModel.h"
#include "engine/DownhillSimplex.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using engine_test::kOriginX;
using engine_test::kOriginY;
using engine_test::TRecordingModel;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A minimiser over one point at the origin, so the residual is |objective|.
TDownhillSimplex MakeSimplex(const std::vector<double>& start, const std::vector<double>& steps,
                             double tolerance, uint32_t passes, uint32_t runs) {
    // The raw pointers refer to the caller's vectors, and the parameter count is taken from start
    // alone, so steps must be at least as long.
    return TDownhillSimplex(TRecordingModel::Model, static_cast<uint32_t>(start.size()),
                            start.data(), steps.data(), kOriginX, kOriginY, 1, tolerance, passes,
                            runs);
}

// A curved, narrow valley whose minimum of 0 lies at (1, 1), which makes it a hard case for a
// simplex moving along one straight direction at a time.
double Rosenbrock(const double* p) {
    return 100.0 * std::pow(p[1] - p[0] * p[0], 2) + std::pow(1.0 - p[0], 2);
}

}  // namespace

// The offset factor is sqrt(2) * (sqrt(n + 1) - 1) / n, so n = 3 gives 1.41421 / 3 = 0.4714. With
// start {1, 2, 3} and steps {10, 20, 30}, vertex 1 is about {11, 11.43, 17.14}: the full step in
// its own parameter, the scaled step in the others.
TEST(DownhillSimplex, StartSimplexTakesTheStepInOneParameterAndTheOffsetInTheOthers) {
    struct Case {
        std::vector<double> start;
        std::vector<double> steps;
        double offsetFactor;
    };
    const Case cases[] = {
        {{1.0, 2.0, 3.0}, {10.0, 20.0, 30.0}, 0.4714045},
        {{1.0, 2.0, 3.0, 4.0}, {10.0, 20.0, 30.0, 40.0}, 0.4370160},
    };
    for (const Case& c : cases) {
        const size_t n = c.start.size();
        TRecordingModel::Reset(static_cast<uint32_t>(n), [](const double*) { return 1.0; });
        // A pass limit of 0 still allows one pass, so more calls may follow; only the first n + 1,
        // the start simplex, are checked.
        TDownhillSimplex simplex = MakeSimplex(c.start, c.steps, 1e-6, 0, 1);
        simplex.Minimise();
        ASSERT_GE(TRecordingModel::sCalls.size(), n + 1);
        EXPECT_EQ(TRecordingModel::sCalls[0], c.start);
        // Vertex 0 is the start point itself, and vertex j takes the full step in parameter j - 1.
        for (size_t j = 1; j <= n; ++j) {
            for (size_t k = 0; k < n; ++k) {
                const double factor = k == j - 1 ? 1.0 : c.offsetFactor;
                EXPECT_NEAR(TRecordingModel::sCalls[j][k], c.start[k] + factor * c.steps[k], 1e-5)
                    << "n " << n << " vertex " << j << " parameter " << k;
            }
        }
    }
}

TEST(DownhillSimplex, ARunThatMeetsNoToleranceMakesOneMorePassThanTheLimit) {
    // NaN residuals never meet a tolerance rule; every pass reflects, contracts, shrinks all
    // n + 1 vertices and evaluates the centroid: n + 4 evaluations.
    TRecordingModel::Reset(3, [](const double*) { return kNaN; });
    TDownhillSimplex simplex = MakeSimplex({1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, 1e-6, 1000, 1);
    EXPECT_EQ(simplex.Minimise(), 0);
    // Four start vertices, then 1001 passes of 1 reflection + 1 contraction + 4 shrunk vertices +
    // 1 centroid = 7 evaluations, 7011 in all.
    EXPECT_EQ(TRecordingModel::sCalls.size(), 4u + 1001u * 7u);
}

// The first run always improves on having no result, so the second still uses the full step of 8.
// The second only equals it, which is no improvement, so the steps are quartered before runs 3, 4
// and 5: 2, 0.5, 0.125.
TEST(DownhillSimplex, StepsAreQuarteredBeforeEachRunAfterOneWithoutImprovement) {
    // A flat objective: each run reflects and expands over vertex 0 twice, then stops on the
    // change rule, always with the same residual.
    const uint32_t n = 2;
    TRecordingModel::Reset(n, [](const double*) { return 1.0; });
    TDownhillSimplex simplex = MakeSimplex({0.0, 0.0}, {8.0, 16.0}, 1e-6, 1000, 5);
    simplex.Minimise();
    // Three start vertices plus two passes of reflection, expansion and centroid make 9 calls, so
    // run r starts at call 9 * r, counted from 0.
    const size_t callsPerRun = (n + 1) + 2 * 3;
    ASSERT_EQ(TRecordingModel::sCalls.size(), 5 * callsPerRun);
    const double expectedStep[] = {8.0, 8.0, 2.0, 0.5, 0.125};
    for (size_t run = 0; run < 5; ++run) {
        const std::vector<double>& origin = TRecordingModel::sCalls[run * callsPerRun];
        const std::vector<double>& first = TRecordingModel::sCalls[run * callsPerRun + 1];
        // The second call of a run is vertex 1, which moves parameter 0 by exactly one step, so
        // the difference from vertex 0 is the step in use.
        EXPECT_DOUBLE_EQ(first[0] - origin[0], expectedStep[run]) << "run " << run + 1;
    }
}

// With a single run there is no earlier result to prefer, so the stored parameters must equal the
// last evaluated point exactly. The objective is never negative, so the residual equals it without
// a change of sign.
TEST(DownhillSimplex, TheResultIsTheCentroidOfTheFinalSimplex) {
    TRecordingModel::Reset(3, [](const double* p) {
        return std::pow(p[0] - 1.0, 2) + 2.0 * std::pow(p[1] + 2.0, 2) + std::pow(p[2], 2);
    });
    TDownhillSimplex simplex = MakeSimplex({5.0, 5.0, 5.0}, {1.0, 1.0, 1.0}, 1e-6, 1000, 1);
    simplex.Minimise();
    ASSERT_TRUE(simplex.AreParametersValid());
    // The last evaluation of a run is its final centroid.
    const std::vector<double>& centroid = TRecordingModel::sCalls.back();
    const double* result = simplex.GetParameters();
    EXPECT_EQ(std::vector<double>(result, result + 3), centroid);
    EXPECT_EQ(simplex.GetBestResidual(), TRecordingModel::sObjective(centroid.data()));
}

TEST(DownhillSimplex, FindsTheKnownMinimaOfStandardFunctions) {
    struct Case {
        const char* name;
        std::function<double(const double*)> objective;
        std::vector<double> start;
        std::vector<double> steps;
        std::vector<double> minimum;
        double tolerance;
    };
    const Case cases[] = {
        {"Rosenbrock", Rosenbrock, {-1.2, 1.0}, {0.5, 0.5}, {1.0, 1.0}, 1e-3},
        {"three-parameter bowl",
         [](const double* p) {
             return std::pow(p[0] - 3.0, 2) + 4.0 * std::pow(p[1] + 1.0, 2) +
                    0.5 * std::pow(p[2] - 10.0, 2);
         },
         {0.0, 0.0, 0.0},
         {1.0, 1.0, 1.0},
         {3.0, -1.0, 10.0},
         1e-3},
        {"four-parameter bowl",
         [](const double* p) {
             return std::pow(p[0] + 5.0, 2) + std::pow(p[1] - 2.0, 2) + 3.0 * std::pow(p[2], 2) +
                    10.0 * std::pow(p[3] - 0.5, 2);
         },
         {1.0, 1.0, 1.0, 1.0},
         {2.0, 2.0, 2.0, 2.0},
         {-5.0, 2.0, 0.0, 0.5},
         1e-3},
    };
    for (const Case& c : cases) {
        TRecordingModel::Reset(static_cast<uint32_t>(c.start.size()), c.objective);
        // The tolerance is far tighter than the parameter error allowed below, and five runs give
        // the simplex fresh starts if it collapses early.
        TDownhillSimplex simplex = MakeSimplex(c.start, c.steps, 1e-14, 5000, 5);
        EXPECT_EQ(simplex.Minimise(), 0);
        ASSERT_TRUE(simplex.AreParametersValid()) << c.name;
        for (size_t k = 0; k < c.minimum.size(); ++k) {
            EXPECT_NEAR(simplex.GetParameters()[k], c.minimum[k], c.tolerance)
                << c.name << " parameter " << k;
        }
    }
}

// From (10, 10) the objective starts at 7 * 7 + 9 * 9 = 130. A residual of at most 1e-9 is a
// squared distance, so the point lies within about 3.2e-5 of the box, which is why a margin of
// 1e-4 is enough.
TEST(DownhillSimplex, AFunctionFlatAtZeroInABoxEndsInsideTheBox) {
    // Zero inside [2, 3] x [-1, 1], the squared distance to the box outside it.
    TRecordingModel::Reset(2, [](const double* p) {
        const double dx = p[0] < 2.0 ? 2.0 - p[0] : (p[0] > 3.0 ? p[0] - 3.0 : 0.0);
        const double dy = p[1] < -1.0 ? -1.0 - p[1] : (p[1] > 1.0 ? p[1] - 1.0 : 0.0);
        return dx * dx + dy * dy;
    });
    TDownhillSimplex simplex = MakeSimplex({10.0, 10.0}, {1.0, 1.0}, 1e-9, 1000, 5);
    simplex.Minimise();
    EXPECT_LE(simplex.GetBestResidual(), 1e-9);
    EXPECT_GE(simplex.GetParameters()[0], 2.0 - 1e-4);
    EXPECT_LE(simplex.GetParameters()[0], 3.0 + 1e-4);
    EXPECT_GE(simplex.GetParameters()[1], -1.0 - 1e-4);
    EXPECT_LE(simplex.GetParameters()[1], 1.0 + 1e-4);
}

// The search is deterministic, so a two-run minimiser with the same inputs gives exactly what the
// five-run one must hold when its third run fails. The exception is passed on to the caller, but
// the stored result stays readable.
TEST(DownhillSimplex, AModelFailureInTheThirdRunKeepsTheResultOfTheFirstTwo) {
    const auto bowl = [](const double* p) {
        return std::pow(p[0] - 1.0, 2) + std::pow(p[1] - 2.0, 2) + 0.25;
    };
    TRecordingModel::Reset(2, bowl);
    TDownhillSimplex twoRuns = MakeSimplex({4.0, 4.0}, {1.0, 1.0}, 1e-6, 1000, 2);
    twoRuns.Minimise();
    const size_t callsOfTwoRuns = TRecordingModel::sCalls.size();

    TRecordingModel::Reset(2, [&bowl, callsOfTwoRuns](const double* p) {
        // The extra 3 lets the third run evaluate its n + 1 = 3 start vertices, so the failure
        // comes in the middle of a run and not at its start.
        if (TRecordingModel::sCalls.size() > callsOfTwoRuns + 3) {
            throw TOrvelException("Mathematic error while approximating gain values", 103);
        }
        return bowl(p);
    });
    TDownhillSimplex fiveRuns = MakeSimplex({4.0, 4.0}, {1.0, 1.0}, 1e-6, 1000, 5);
    try {
        fiveRuns.Minimise();
        FAIL() << "the model failure must pass through";
    } catch (const TOrvelException& e) {
        EXPECT_EQ(e.GetCode(), 103);
    }
    ASSERT_TRUE(fiveRuns.AreParametersValid());
    EXPECT_EQ(fiveRuns.GetBestResidual(), twoRuns.GetBestResidual());
    EXPECT_EQ(fiveRuns.GetParameters()[0], twoRuns.GetParameters()[0]);
    EXPECT_EQ(fiveRuns.GetParameters()[1], twoRuns.GetParameters()[1]);
}

// Comparisons with NaN are false, so a plain less-than test would never replace a stored NaN. The
// rule has to treat a finite residual as better than NaN and a NaN as better than nothing finite.
TEST(DownhillSimplex, AFiniteResultReplacesAStoredNaNAndNeverTheReverse) {
    // NaN during the first run, a bowl afterwards, NaN again in the last run.
    const size_t firstRunCalls = 3 + 1001 * 6;
    TRecordingModel::Reset(2, [firstRunCalls](const double* p) {
        const size_t call = TRecordingModel::sCalls.size();
        if (call <= firstRunCalls) {
            return kNaN;
        }
        return std::pow(p[0] - 1.0, 2) + std::pow(p[1] + 1.0, 2);
    });
    TDownhillSimplex simplex = MakeSimplex({3.0, 3.0}, {1.0, 1.0}, 1e-12, 1000, 3);
    simplex.Minimise();
    ASSERT_TRUE(simplex.AreParametersValid());
    EXPECT_TRUE(std::isfinite(simplex.GetBestResidual()));
    EXPECT_NEAR(simplex.GetParameters()[0], 1.0, 1e-3);
    EXPECT_NEAR(simplex.GetParameters()[1], -1.0, 1e-3);

    const double stored = simplex.GetBestResidual();
    // Only the objective is swapped and the same object minimises again, which shows that the
    // stored result carries over from one Minimise call to the next.
    TRecordingModel::sObjective = [](const double*) { return kNaN; };
    simplex.Minimise();
    EXPECT_EQ(simplex.GetBestResidual(), stored);
}

// Separates two questions: AreParametersValid says that some result is stored, which holds in all
// four cases, while HasValidResult also needs a finite residual and at least one data point inside
// the window.
TEST(DownhillSimplex, OnlyAFiniteResidualFromCountingPointsIsAValidResult) {
    struct Case {
        const char* name;
        std::function<double(const double*)> objective;
        bool windowExcludesThePoint;
        bool valid;
    };
    const Case cases[] = {
        {"finite", [](const double* p) { return std::pow(p[0] - 1.0, 2) + 0.5; }, false, true},
        {"NaN", [](const double*) { return kNaN; }, false, false},
        {"infinite", [](const double*) { return std::numeric_limits<double>::infinity(); }, false,
         false},
        {"no point in the windows", [](const double* p) { return p[0]; }, true, false},
    };
    for (const Case& c : cases) {
        TRecordingModel::Reset(1, c.objective);
        TDownhillSimplex simplex = MakeSimplex({3.0}, {1.0}, 1e-9, 20, 2);
        if (c.windowExcludesThePoint) {
            // The only data point lies outside this window, so nothing contributes to the residual
            // and even a finite objective gives no valid result.
            simplex.SetXWindow(5.0, 6.0);
        }
        EXPECT_EQ(simplex.Minimise(), 0) << c.name;
        EXPECT_TRUE(simplex.AreParametersValid()) << c.name << ": a result is stored";
        EXPECT_EQ(simplex.HasValidResult(), c.valid) << c.name;
    }
}

TEST(DownhillSimplex, AStoredNaNResultStillLetsTheStepsBeQuartered) {
    // NaN everywhere: every run hits its pass limit and stores nothing better than the first
    // run's NaN, which counts as no improvement from the third run on.
    const uint32_t n = 2;
    const uint32_t passLimit = 10;
    TRecordingModel::Reset(n, [](const double*) { return kNaN; });
    TDownhillSimplex simplex = MakeSimplex({0.0, 0.0}, {8.0, 16.0}, 1e-6, passLimit, 4);
    simplex.Minimise();
    // Here 3 + 11 * 6 = 69 calls per run, since the limit of 10 allows 11 passes. The index of
    // each run's first vertices depends on this count.
    const size_t callsPerRun = (n + 1) + (passLimit + 1) * (n + 4);
    ASSERT_EQ(TRecordingModel::sCalls.size(), 4 * callsPerRun);
    // Run 1 stores its NaN as the first result, so run 2 keeps the step of 8; from then on nothing
    // improves and each run quarters it.
    const double expectedStep[] = {8.0, 8.0, 2.0, 0.5};
    for (size_t run = 0; run < 4; ++run) {
        const std::vector<double>& origin = TRecordingModel::sCalls[run * callsPerRun];
        const std::vector<double>& first = TRecordingModel::sCalls[run * callsPerRun + 1];
        EXPECT_NEAR(first[0] - origin[0], expectedStep[run], 1e-9) << "run " << run + 1;
    }
    EXPECT_TRUE(std::isnan(simplex.GetBestResidual()));
    EXPECT_FALSE(simplex.HasValidResult());
}
