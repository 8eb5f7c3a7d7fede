// TDownhillSimplex: the engine's minimiser, a Nelder-Mead simplex search over the residual of
// TFittingRoutine, repeated over several runs that each restart from the best result so far.
#pragma once

#include "engine/FittingRoutine.h"

#include <cstdint>
#include <vector>

class TDownhillSimplex : public TFittingRoutine {
public:
    // Copies the n start values and steps; the point arrays are borrowed as by the base. Throws
    // TOrvelException 10000 as the base does, or when the start values or steps are missing.
    TDownhillSimplex(TModelFunction model, uint32_t parameterCount, const double* start,
                     const double* steps, const double* x, const double* y, uint32_t pointCount,
                     double tolerance, uint32_t maxIterations, uint32_t restarts);

    // Runs the given number of runs and returns 0. The outcome is the base's parameters, the
    // parameters-valid flag and GetBestResidual. A model failure ends it at once and passes
    // through; what earlier runs stored is kept.
    int Minimise() override;

    // The residual of the stored result; meaningful while the parameters are valid.
    double GetBestResidual() const { return mBestResidual; }

    // A result is stored and its residual is finite and came from points inside the windows.
    bool HasValidResult() const;

private:
    using TPoint = std::vector<double>;  // n parameters, then the point's residual

    void RunSimplex();
    void BuildSimplex();
    void FindExtremes(uint32_t& best, uint32_t& worst) const;
    void Evaluate(TPoint& point);
    // Centroid of the vertices, leaving out `excluded` (or none when it is the vertex count).
    void Centroid(uint32_t excluded, TPoint& centroid) const;
    // Writes a + factor * (b - a) into `out` (parameters only).
    void Combine(const TPoint& a, const TPoint& b, double factor, TPoint& out) const;
    void Reflect(const TPoint& centroid, const TPoint& worst, TPoint& trial) const;
    void Expand(const TPoint& centroid, const TPoint& worst, TPoint& trial) const;
    void Contract(const TPoint& centroid, const TPoint& worst, TPoint& trial) const;
    void Shrink(uint32_t best);
    void StoreResult(const TPoint& centroid, double centroidResidual);

    std::vector<TPoint> mVertices;
    double mTolerance;
    std::vector<double> mSteps;
    std::vector<double> mOffsets;
    uint32_t miMaxIterations;
    uint32_t miRestarts;
    uint32_t miValueIndex;
    uint32_t miVertexCount;
    double mBestResidual = 0.0;
};
