// TDownhillSimplex: simplex construction, the reflect/expand/contract/shrink passes and the
// restart rule that quarters the steps after a run that brought no improvement.
#include "engine/DownhillSimplex.h"

#include "engine/EngineErrors.h"
#include "util/OrvelException.h"

#include <cmath>
#include <limits>

namespace {

// Whether `candidate` is a better stored residual than `stored`: strictly lower, or finite
// where the stored one is NaN (a NaN must not block every later run).
bool ImprovesOn(double candidate, double stored) {
    if (std::isnan(stored)) {
        return !std::isnan(candidate);
    }
    return stored > candidate;
}

// Whether a run left the stored residual where it was (NaN counts as equal to NaN).
bool Unchanged(double before, double after) {
    return before == after || (std::isnan(before) && std::isnan(after));
}

}  // namespace

TDownhillSimplex::TDownhillSimplex(TModelFunction model, uint32_t parameterCount,
                                   const double* start, const double* steps, const double* x,
                                   const double* y, uint32_t pointCount, double tolerance,
                                   uint32_t maxIterations, uint32_t restarts)
    : TFittingRoutine(model, parameterCount, x, y, pointCount),
      mTolerance(tolerance),
      miMaxIterations(maxIterations),
      miRestarts(restarts),
      miValueIndex(parameterCount),
      miVertexCount(parameterCount + 1) {
    if (start == nullptr || steps == nullptr) {
        throw TOrvelException("Cannot create fit - no start values", kNoProfileData);
    }
    // Each vertex holds n parameters and then its residual at miValueIndex, so n = 4 gives five
    // vertices of five values. Only vertex 0 gets its parameters here; BuildSimplex derives the
    // rest from it.
    mVertices.assign(miVertexCount, TPoint(miVertexCount, 0.0));
    mSteps.assign(steps, steps + parameterCount);
    mOffsets.resize(parameterCount);
    const double n = parameterCount;
    // For n = 4 the scale is (sqrt(5) - 1) / 4 * sqrt(2), about 0.437, so a step of 10 has an
    // offset of about 4.37.
    const double offsetScale = (std::sqrt(n + 1.0) - 1.0) / n * std::sqrt(2.0);
    for (uint32_t k = 0; k < parameterCount; ++k) {
        mVertices[0][k] = start[k];
        mOffsets[k] = mSteps[k] * offsetScale;
    }
}

int TDownhillSimplex::Minimise() {
    double remembered = kNoPointResidual;
    // With zero restarts nothing runs and the return is still 0, so callers need HasValidResult to
    // know whether there is a fit.
    for (uint32_t run = 0; run < miRestarts; ++run) {
        if (AreParametersValid()) {
            // The moves of a run overwrite the vertices, so the next run has to take its origin
            // from the stored result.
            const double* best = GetParameters();
            for (uint32_t k = 0; k < miValueIndex; ++k) {
                mVertices[0][k] = best[k];
            }
            // `remembered` is the stored residual from before the previous run, so equality means
            // that run improved nothing. The test must come before the update below. A step of 10
            // goes to 2.5, then 0.625 after another run without gain.
            if (Unchanged(remembered, mBestResidual)) {
                for (double& step : mSteps) {
                    step /= 4.0;
                }
            }
        }
        remembered = AreParametersValid() ? mBestResidual : kNoPointResidual;
        RunSimplex();
    }
    return 0;
}

// The valid flag alone is not enough, because StoreResult accepts the first result whatever its
// residual.
bool TDownhillSimplex::HasValidResult() const {
    return AreParametersValid() && std::isfinite(mBestResidual) &&
           mBestResidual != kNoPointResidual;
}

// Combine and Centroid leave the residual slot untouched, so a point must pass through here after
// each change of its parameters and before its residual is compared.
void TDownhillSimplex::Evaluate(TPoint& point) {
    point[miValueIndex] = Residual(point.data());
}

void TDownhillSimplex::BuildSimplex() {
    Evaluate(mVertices[0]);
    const TPoint& origin = mVertices[0];
    for (uint32_t j = 1; j < miVertexCount; ++j) {
        TPoint& vertex = mVertices[j];
        for (uint32_t k = 0; k < miValueIndex; ++k) {
            // Vertex j moves every parameter by its small offset except parameter j - 1, which
            // takes the full step. With steps 10, 30, 3 and n = 4, vertex 1 lies about 10, 13.1
            // and 1.31 from the origin in the first three.
            vertex[k] = origin[k] + mOffsets[k];
        }
        vertex[j - 1] = origin[j - 1] + mSteps[j - 1];
        Evaluate(vertex);
    }
}

// Strict comparisons keep the lowest index on ties; when all residuals are equal, both results are
// vertex 0.
void TDownhillSimplex::FindExtremes(uint32_t& best, uint32_t& worst) const {
    best = 0;
    worst = 0;
    for (uint32_t j = 1; j < miVertexCount; ++j) {
        const double value = mVertices[j][miValueIndex];
        if (mVertices[best][miValueIndex] > value) {
            best = j;
        }
        if (value > mVertices[worst][miValueIndex]) {
            worst = j;
        }
    }
}

void TDownhillSimplex::Centroid(uint32_t excluded, TPoint& centroid) const {
    // An index equal to the vertex count matches no vertex, so the divisor is n + 1 instead of n.
    const double count = excluded < miVertexCount ? miVertexCount - 1 : miVertexCount;
    for (uint32_t k = 0; k < miValueIndex; ++k) {
        double sum = 0.0;
        for (uint32_t j = 0; j < miVertexCount; ++j) {
            if (j != excluded) {
                sum += mVertices[j][k];
            }
        }
        centroid[k] = sum / count;
    }
}

void TDownhillSimplex::Combine(const TPoint& a, const TPoint& b, double factor, TPoint& out) const {
    for (uint32_t k = 0; k < miValueIndex; ++k) {
        out[k] = a[k] + factor * (b[k] - a[k]);
    }
}

// With centroid 3 and worst 1 the trial is 5, the mirror image of the worst vertex.
void TDownhillSimplex::Reflect(const TPoint& centroid, const TPoint& worst, TPoint& trial) const {
    Combine(worst, centroid, 2.0, trial);  // 2c - w
}

// Expects `worst` to hold the reflected point already: with centroid 3 and reflected point 5 it
// gives 7, one more step the same way.
void TDownhillSimplex::Expand(const TPoint& centroid, const TPoint& worst, TPoint& trial) const {
    Combine(centroid, worst, 2.0, trial);  // 2w - c
}

void TDownhillSimplex::Contract(const TPoint& centroid, const TPoint& worst, TPoint& trial) const {
    Combine(centroid, worst, 0.5, trial);  // (c + w) / 2
}

void TDownhillSimplex::Shrink(uint32_t best) {
    const TPoint anchor = mVertices[best];
    for (TPoint& vertex : mVertices) {
        // Working in place is fine because each output value depends only on the same parameter of
        // the inputs. A value of 8 with the anchor at 4 becomes 6; the best vertex stays where it
        // is.
        Combine(vertex, anchor, 0.5, vertex);
        Evaluate(vertex);
    }
}

void TDownhillSimplex::StoreResult(const TPoint& centroid, double centroidResidual) {
    // An equal residual keeps the older result, which leaves mBestResidual unchanged and so makes
    // Minimise quarter the steps.
    if (AreParametersValid() && !ImprovesOn(centroidResidual, mBestResidual)) {
        return;
    }
    double* result = Parameters();
    for (uint32_t k = 0; k < miValueIndex; ++k) {
        result[k] = centroid[k];
    }
    mBestResidual = centroidResidual;
    SetParametersValid(true);
}

void TDownhillSimplex::RunSimplex() {
    TPoint trial(miVertexCount, 0.0);
    TPoint centroid(miVertexCount, 0.0);
    // Counted in 64 bits so that a pass limit of 0xFFFFFFFF still ends.
    uint64_t passes = 0;
    double current = kNoPointResidual;

    BuildSimplex();
    uint32_t best = 0;
    uint32_t worst = 0;
    FindExtremes(best, worst);
    for (;;) {
        Centroid(worst, centroid);
        // A reference into the simplex, so assigning `trial` to it replaces the worst vertex
        // together with its residual. It is taken anew each pass because `worst` changes.
        TPoint& w = mVertices[worst];
        Reflect(centroid, w, trial);
        Evaluate(trial);
        if (mVertices[best][miValueIndex] >= trial[miValueIndex]) {
            w = trial;
            // The reflection is already in the simplex, so if the expansion fails the test below
            // the reflected point simply stays.
            Expand(centroid, w, trial);
            Evaluate(trial);
            if (mVertices[best][miValueIndex] >= trial[miValueIndex]) {
                w = trial;
            }
        } else if (w[miValueIndex] >= trial[miValueIndex]) {
            w = trial;
        } else {
            Contract(centroid, w, trial);
            Evaluate(trial);
            if (w[miValueIndex] >= trial[miValueIndex]) {
                w = trial;
            } else {
                // Neither the reflection nor the contraction matched even the worst vertex, so the
                // whole simplex closes in on the best one.
                Shrink(best);
            }
        }
        FindExtremes(best, worst);

        // From here the centroid covers all vertices, and it, not the best vertex, is judged and
        // stored as the run's result.
        Centroid(miVertexCount, centroid);
        const double previous = current;
        Evaluate(centroid);
        current = centroid[miValueIndex];
        ++passes;
        // The tolerance is absolute, for the residual and for its change between passes. The pass
        // test lets one more through than the limit: a limit of 100 ends after pass 101.
        if (current <= mTolerance || passes > miMaxIterations ||
            std::fabs(current - previous) <= mTolerance) {
            break;
        }
    }
    StoreResult(centroid, current);
}
