// TFittingRoutine: point selection, the weighted residual and the one-dimensional shift search.
#include "engine/FittingRoutine.h"

#include "engine/EngineErrors.h"
#include "util/OrvelException.h"

#include <cmath>
#include <limits>

namespace {

// The limit applies to the squared deviation already divided by y. At y = 100 a model value of 103
// gives 9 / 100 = 0.09 and stays so, while 104 gives 0.16 and counts as 0.64.
constexpr double kWeightThreshold = 0.12;
constexpr double kHeavyWeight = 4.0;

}  // namespace

TFittingRoutine::TFittingRoutine(TModelFunction model, uint32_t parameterCount, const double* x,
                                 const double* y, uint32_t pointCount)
    : mX(x), mY(y), mParameterCount(parameterCount), mPointCount(pointCount), mModel(model) {
    if (model == nullptr || parameterCount == 0 ||
        parameterCount == std::numeric_limits<uint32_t>::max()) {
        throw TOrvelException("Cannot create fit - invalid parameter count", kNoProfileData);
    }
    if (pointCount > 0 && (x == nullptr || y == nullptr)) {
        throw TOrvelException("Cannot create fit - no point data", kNoProfileData);
    }
    mParameters.assign(parameterCount, 0.0);
    // Until a caller narrows or widens the windows, points beyond 10000 in either direction on x
    // or y take no part in a fit.
    SetLimits(-10000.0, 10000.0, -10000.0, 10000.0, -1000.0, 1000.0, 10.0);
}

int TFittingRoutine::SetLimits(double xLow, double xHigh, double yLow, double yHigh,
                               double shiftLower, double shiftUpper, double shiftStep) {
    SetXWindow(xLow, xHigh);
    SetYWindow(yLow, yHigh);
    return SetShiftLimits(shiftLower, shiftUpper, shiftStep);
}

int TFittingRoutine::SetXWindow(double low, double high) {
    mXLow = low;
    mXHigh = high;
    return 0;
}

int TFittingRoutine::SetYWindow(double low, double high) {
    mYLow = low;
    mYHigh = high;
    return 0;
}

int TFittingRoutine::SetShiftLimits(double lower, double upper, double step) {
    mShiftLower = lower;
    mShiftUpper = upper;
    mShiftStep = step;
    return 0;
}

bool TFittingRoutine::Counts(uint32_t i) const {
    return mX[i] >= mXLow && mX[i] <= mXHigh && mY[i] >= mYLow && mY[i] <= mYHigh;
}

double TFittingRoutine::Residual(const double* parameters) {
    double sum = 0.0;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < mPointCount; ++i) {
        if (!Counts(i)) {
            continue;
        }
        ++counted;
        const double deviation = std::fabs(mY[i] - mModel(parameters, mX[i]));
        if (mY[i] == 0.0) {
            sum += deviation;
            continue;
        }
        double term = deviation * deviation / mY[i];
        if (term > kWeightThreshold) {
            term *= kHeavyWeight;
        }
        sum += term;
    }
    // Dividing by the number of counting points keeps residuals comparable between windows that
    // admit different numbers of points.
    return counted > 0 ? sum / counted : kNoPointResidual;
}

double TFittingRoutine::ShiftedModel(const double* parameters, uint32_t i, double shift,
                                     bool alongY) const {
    // A positive shift lowers the curve along y but moves it left along x. For f(x) = 2x at x = 3,
    // a shift of 1 gives 5 along y and 8 along x.
    return alongY ? mModel(parameters, mX[i]) - shift : mModel(parameters, mX[i] + shift);
}

// Unlike Residual, this mean gives large deviations no extra weight, so the two methods' values
// for the same parameters can differ even at shift 0.
uint32_t TFittingRoutine::ShiftedResidualCounted(double shift, const double* parameters,
                                                 double& residual, bool alongY) {
    double sum = 0.0;
    uint32_t counted = 0;
    for (uint32_t i = 0; i < mPointCount; ++i) {
        if (!Counts(i)) {
            continue;
        }
        ++counted;
        const double deviation = ShiftedModel(parameters, i, shift, alongY) - mY[i];
        // A point at y = 0 has no relative deviation; its absolute one stands in.
        sum += mY[i] == 0.0 ? std::fabs(deviation) : deviation * deviation / mY[i];
    }
    residual = counted > 0 ? sum / counted : kNoPointResidual;
    return counted;
}

int TFittingRoutine::ShiftedResidual(double shift, const double* parameters, double& residual,
                                     bool alongY) {
    ShiftedResidualCounted(shift, parameters, residual, alongY);
    return 0;
}

// Example with a residual of (shift - 12)^2, start 0, step 10 and tolerance 1: the walk visits 0,
// 10, 20, turns to step -5 for 15, 10, 5, then 2.5 for 7.5, 10, 12.5, 15, then -1.25 for 13.75,
// 12.5, 11.25, and ends after one step of 0.625 at 11.875.
int TFittingRoutine::FindShift(const double* parameters, double start, double tolerance,
                               double& shift, double& residual, bool alongY) {
    // A zero step ends at once against any tolerance that is not negative.
    const bool walkCanEnd = tolerance >= 0.0 && std::isfinite(mShiftStep) &&
                            std::isfinite(mShiftLower) && std::isfinite(mShiftUpper) &&
                            mShiftLower <= mShiftUpper && std::isfinite(start);
    // An infinite step would stay infinite however often it is halved, and a NaN step would end
    // the loop at once and pass the start off as a result.
    if (!walkCanEnd) {
        return -1;
    }
    double current = start;
    double step = mShiftStep;
    double currentResidual = 0.0;
    if (ShiftedResidualCounted(current, parameters, currentResidual, alongY) == 0) {
        return -1;
    }
    // Starting with equal residuals makes the first pass step forward without a turn.
    double previousResidual = currentResidual;
    for (uint32_t pass = 0; std::fabs(step) > tolerance; ++pass) {
        // Bounds walks whose step is tiny against the limits, which could otherwise go on for a
        // very long time.
        if (pass >= kMaxShiftPasses) {
            return -1;
        }
        if (currentResidual > previousResidual) {
            step /= -2.0;
        }
        current += step;
        if (current < mShiftLower || current > mShiftUpper) {
            return -1;
        }
        previousResidual = currentResidual;
        // The count needs no second test: the windows look at the measured points, not at the
        // shifted curve, so the same points count at each shift.
        ShiftedResidualCounted(current, parameters, currentResidual, alongY);
    }
    shift = current;
    residual = currentResidual;
    return 0;
}
