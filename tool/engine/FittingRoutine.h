// TFittingRoutine: the base of the engine's curve fitters. It binds a model function to borrowed
// measured points, selects the points that take part through an x and a y window, measures how
// well a parameter vector fits, and searches the shift of a fitted curve along one axis.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

// A model: the parameter vector and one abscissa in, the model's ordinate out. It may throw.
using TModelFunction = double (*)(const double* parameters, double x);

class TFittingRoutine {
public:
    // Keeps `x` and `y` (point-count values each, owned by the caller, alive until the fitter is
    // destroyed) without copying. Throws TOrvelException 10000 for a null model, no parameters, a
    // parameter count whose vertex count would wrap, or missing point arrays.
    TFittingRoutine(TModelFunction model, uint32_t parameterCount, const double* x, const double* y,
                    uint32_t pointCount);
    virtual ~TFittingRoutine() = default;
    TFittingRoutine(const TFittingRoutine&) = delete;
    TFittingRoutine& operator=(const TFittingRoutine&) = delete;

    // Window, shift-limit and shift-step setters; each returns 0.
    int SetLimits(double xLow, double xHigh, double yLow, double yHigh, double shiftLower,
                  double shiftUpper, double shiftStep);
    int SetXWindow(double low, double high);
    int SetYWindow(double low, double high);
    int SetShiftLimits(double lower, double upper, double step);

    // Mean weighted deviation of the counting points from the model at `parameters` (the first
    // parameter-count values): (y - f)^2 / y per point, four times that above 0.12, |f| where
    // y is 0. The largest finite double when no point counts. Model failures pass through.
    virtual double Residual(const double* parameters);

    // Searches for the best fit (pure): writes the best vector into the parameters array, sets
    // parameters valid when it does, and returns 0.
    virtual int Minimise() = 0;

    // Mean of (f - y)^2 / y over the counting points with the model moved by `shift` along x (or
    // lowered by it along y); |f - y| for a point at y = 0. The largest finite double when no
    // point counts. Returns 0.
    int ShiftedResidual(double shift, const double* parameters, double& residual, bool alongY);

    // Walks the shift from `start` with the shift step, turning back and halving the step each
    // time the residual rises, until the step is within `tolerance`. Returns 0 with the shift and
    // its residual. Returns -1, leaving both outputs untouched, when no shift was found: the
    // arguments cannot end a walk (tolerance negative or NaN, step not finite, limits
    // not finite or crossed), no point counts, the walk left the limits, or it ran past its pass
    // bound without settling.
    int FindShift(const double* parameters, double start, double tolerance, double& shift,
                  double& residual, bool alongY);

    // The best parameter vector (parameter-count values, 0 until a minimiser stores one).
    const double* GetParameters() const { return mParameters.data(); }
    bool AreParametersValid() const { return mbParametersValid; }
    uint32_t GetParameterCount() const { return mParameterCount; }

    // The residual of a vector when no point counts.
    static constexpr double kNoPointResidual = std::numeric_limits<double>::max();
    // Largest number of steps of one FindShift walk.
    static constexpr uint32_t kMaxShiftPasses = 100000;

protected:
    // Whether point i takes part: inside both windows, bounds included; NaN never does.
    bool Counts(uint32_t i) const;
    // Model value at point i moved by `shift` along the chosen axis.
    double ShiftedModel(const double* parameters, uint32_t i, double shift, bool alongY) const;
    // ShiftedResidual that also reports how many points counted.
    uint32_t ShiftedResidualCounted(double shift, const double* parameters, double& residual,
                                    bool alongY);

    double* Parameters() { return mParameters.data(); }
    void SetParametersValid(bool valid) { mbParametersValid = valid; }

private:
    double mXLow = 0.0;
    double mXHigh = 0.0;
    double mYLow = 0.0;
    double mYHigh = 0.0;
    double mShiftLower = 0.0;
    double mShiftUpper = 0.0;
    double mShiftStep = 0.0;
    const double* mX;
    const double* mY;
    std::vector<double> mParameters;
    uint32_t mParameterCount;
    uint32_t mPointCount;
    TModelFunction mModel;
    bool mbParametersValid = false;
};
