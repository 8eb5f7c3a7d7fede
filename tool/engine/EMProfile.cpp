// TEMProfile: points, the exponential fit with the downhill simplex, the shift search against a
// partner profile and the profile's report text.
#include "engine/EMProfile.h"

#include "engine/DownhillSimplex.h"
#include "engine/EngineErrors.h"
#include "util/OrvelException.h"

#include <cmath>
#include <limits>

namespace {

// Starting A, B and C for the simplex. At x = 0 they give B / C of about -10.44, an inner value of
// about 0.73 and so a gain of about 2.1.
constexpr double kExpFitStart[3] = {25000.0, -124989.0, 11974.0};
constexpr double kExpFitSteps[3] = {100.0, 300.0, 30.0};

constexpr double kShiftLower = -1000.0;
constexpr double kShiftUpper = 1000.0;
constexpr double kShiftStep = 10.0;
constexpr double kShiftStart = 10.0;
constexpr double kShiftTolerance = 0.01;

// Only the length of x is passed, so y must be at least as long. The fitter is handed raw
// pointers, and both callers keep the vectors as locals that outlive it.
TDownhillSimplex MakeProfileFitter(const std::vector<double>& x, const std::vector<double>& y) {
    return TDownhillSimplex(ExpGainModel, 3, kExpFitStart, kExpFitSteps, x.data(), y.data(),
                            static_cast<uint32_t>(x.size()), kFitTolerance, kFitIterations,
                            kFitRuns);
}

}  // namespace

double ExpGainModel(const double* parameters, double x) {
    // The simplex can move C so that x + C is 0; the check stops the infinite quotient before it
    // reaches the exponential.
    const double t = CheckedModelValue(parameters[1] / (x + parameters[2]));
    const double u = CheckedModelValue(parameters[0] * OrvelMath::Exp(t));
    return OrvelMath::Exp(u);
}

// The temperature comes third here although it is the last scalar member, and neighbouring integer
// arguments can be swapped without a compile error.
TEMProfile::TEMProfile(int32_t serial, int32_t adChannel, int32_t temperature, int32_t hsSpeedIndex,
                       float hsSpeed, int32_t vsSpeedIndex, float vsSpeed)
    : mSerial(serial),
      mADChannel(adChannel),
      mHSSpeedIndex(hsSpeedIndex),
      mHSSpeed(hsSpeed),
      mVSSpeedIndex(vsSpeedIndex),
      mVSSpeed(vsSpeed),
      mTemperature(temperature) {}

int TEMProfile::AddPoint(const TEMProfilePoint& point) {
    mPoints.push_back(point);
    // Only the flags are cleared. The old coefficients and shift stay in the records, so
    // GetExpShiftFactor goes on returning the previous factor until a new shift is found.
    mCubicFit.mbCalculated = false;
    mCubicFit.mbShiftCalculated = false;
    mExpFit.mbCalculated = false;
    mExpFit.mbShiftCalculated = false;
    return 0;
}

int TEMProfile::RemoveLastPoints(uint32_t count) {
    // The comparison comes first because the unsigned difference would wrap: removing 5 of 3
    // points leaves 0.
    mPoints.resize(count >= mPoints.size() ? 0 : mPoints.size() - count);
    return 0;
}

int TEMProfile::GetPoint(uint32_t k, TEMProfilePoint& point) const {
    if (k >= mPoints.size()) {
        return -1;
    }
    point = mPoints[k];
    return 0;
}

int TEMProfile::GetExpFit(TEMFitRecord& record) const {
    // The record is copied even when the result is -1, so the caller's values are overwritten
    // either way, unlike with GetPoint.
    record = mExpFit;
    return record.mbCalculated ? 0 : -1;
}

int TEMProfile::GetCubicFit(TEMFitRecord& record) const {
    record = mCubicFit;
    return record.mbCalculated ? 0 : -1;
}

int TEMProfile::SetExpFit(const TEMFitRecord& record) {
    // The flags come with the record as given; nothing checks them against the points held here.
    mExpFit = record;
    return 0;
}

// Splits the points into parallel arrays, gain setting in x and true gain in y, with equal lengths
// as the fitter needs.
void TEMProfile::PointArrays(std::vector<double>& x, std::vector<double>& y) const {
    x.clear();
    y.clear();
    x.reserve(mPoints.size());
    y.reserve(mPoints.size());
    for (const TEMProfilePoint& point : mPoints) {
        x.push_back(point.mDAC);
        y.push_back(point.mTrueGain);
    }
}

int TEMProfile::CalculateExpFit() {
    // Counts all points, including those the windows below leave out, so fewer than 50 may take
    // part in the fit.
    if (mPoints.size() < kMinProfilePoints) {
        throw TOrvelException(kNotEnoughPointsText, kNoProfileData);
    }
    std::vector<double> x;
    std::vector<double> y;
    PointArrays(x, y);
    TDownhillSimplex fitter = MakeProfileFitter(x, y);
    // The windows must be set before Minimise. They keep points such as a gain of 5 or a setting
    // of 5 from pulling on the curve.
    fitter.SetXWindow(kMinFitDAC, kMaxFitDAC);
    fitter.SetYWindow(kMinFitGain, kMaxFitGain);
    const int code = fitter.Minimise();
    if (code != 0) {
        return code;
    }
    if (!fitter.HasValidResult()) {
        throw TOrvelException(kNoFitText, kNoProfileData);
    }
    const double* parameters = fitter.GetParameters();
    // Written only after both checks have passed, so an earlier fit survives a failed one.
    mExpFit.mCoefficientA = parameters[0];
    mExpFit.mCoefficientB = parameters[1];
    mExpFit.mCoefficientC = parameters[2];
    mExpFit.mResidual = fitter.GetBestResidual();
    mExpFit.mbCalculated = true;
    return 0;
}

// Keeps this profile's curve fixed and slides it against the partner's measured points. The
// partner needs points but no fit of its own, so the two roles are not interchangeable.
int TEMProfile::CalculateShift(const TEMProfile& partner) {
    // Equal temperatures would make the division at the end a division by zero.
    if (!mExpFit.mbCalculated || mTemperature == partner.mTemperature) {
        return -1;
    }
    std::vector<double> x;
    std::vector<double> y;
    partner.PointArrays(x, y);
    TDownhillSimplex fitter = MakeProfileFitter(x, y);
    fitter.SetXWindow(kMinFitDAC, kMaxFitDAC);
    fitter.SetYWindow(kMinFitGain, kMaxFitGain);
    // Confines the search to 1000 DAC units either way, moving in steps of 10.
    fitter.SetShiftLimits(kShiftLower, kShiftUpper, kShiftStep);
    const double coefficients[3] = {mExpFit.mCoefficientA, mExpFit.mCoefficientB,
                                    mExpFit.mCoefficientC};
    double shift = 0.0;
    double residual = 0.0;
    const int code =
        fitter.FindShift(coefficients, kShiftStart, kShiftTolerance, shift, residual, false);
    if (code != 0) {
        return code;
    }
    const double temperatureDifference =
        static_cast<double>(mTemperature) - static_cast<double>(partner.mTemperature);
    // A shift of 40 between -60 and -80 degrees gives 40 / 20 = 2 DAC units per degree. The
    // difference is this profile minus the partner, so its sign matters to whoever applies the
    // factor.
    mExpFit.mShiftFactor = shift / temperatureDifference;
    mExpFit.mShiftTemperatureCompared = partner.mTemperature;
    mExpFit.mShiftedResidual = residual;
    mExpFit.mbShiftCalculated = true;
    return 0;
}

namespace {

// An integer prints as 0 or 1 even on a stream set to boolalpha, where a bool would print as a
// word.
int Flag(bool value) {
    return value ? 1 : 0;
}

// The fit and shift blocks depend on separate flags, so either can appear without the other.
// Number format is taken from the stream as the caller left it.
void WriteFitLines(std::ostream& stream, const char* name, const TEMFitRecord& fit, bool withD) {
    stream << name << " Coeffs Calculated = " << Flag(fit.mbCalculated) << std::endl;
    if (fit.mbCalculated) {
        stream << "Coeff A  = " << fit.mCoefficientA << std::endl;
        stream << "Coeff B  = " << fit.mCoefficientB << std::endl;
        stream << "Coeff C  = " << fit.mCoefficientC << std::endl;
        // The exponential model has only A, B and C, so its caller passes false here.
        if (withD) {
            stream << "Coeff D  = " << fit.mCoefficientD << std::endl;
        }
        stream << "Residual = " << fit.mResidual << std::endl;
    }
    stream << name << " Shift Calculated = " << Flag(fit.mbShiftCalculated) << std::endl;
    if (fit.mbShiftCalculated) {
        stream << "Shift Factor        = " << fit.mShiftFactor << std::endl;
        stream << "Shift Temp Compared = " << fit.mShiftTemperatureCompared << std::endl;
        stream << "Shifted Residual    = " << fit.mShiftedResidual << std::endl;
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const TEMProfile& profile) {
    // Saved because the output switches between fixed and scientific; the caller's flags are put
    // back at the end.
    const std::ios_base::fmtflags savedFlags = stream.flags();
    stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
    stream.setf(std::ios_base::dec, std::ios_base::basefield);
    stream.precision(3);
    stream << "Serial         = " << profile.mSerial << std::endl;
    stream << "AD Channel     = " << profile.mADChannel << std::endl;
    stream << "HS Speed Index = " << profile.mHSSpeedIndex << std::endl;
    stream << "HS Speed Real  = " << profile.mHSSpeed << std::endl;
    stream << "VS Speed Index = " << profile.mVSSpeedIndex << std::endl;
    stream << "VS Speed Real  = " << profile.mVSSpeed << std::endl;
    stream << "Temperature    = " << profile.mTemperature << std::endl;
    stream << "Data Elements  = " << profile.mPoints.size() << std::endl;
    stream << "Temp, DAC Value, Count, TrueMult:" << std::endl;
    for (const TEMProfilePoint& point : profile.mPoints) {
        // Once the stream has failed, further output does nothing, so the remaining points are
        // skipped.
        if (!stream) {
            break;
        }
        // Set again for each point because the previous one left the stream in scientific format
        // with precision 16.
        stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
        stream.precision(3);
        stream << point.mTemperature << ", " << point.mDAC << ", " << point.mCount;
        stream.setf(std::ios_base::scientific, std::ios_base::floatfield);
        // In scientific format this gives 17 significant digits, enough to read the same double
        // back.
        stream.precision(16);
        stream << ", " << point.mTrueGain << std::endl;
    }
    // With at least one point written, the fit values come out in scientific format with 16
    // decimals; an empty profile prints them fixed with 3.
    WriteFitLines(stream, "Cubic", profile.mCubicFit, true);
    WriteFitLines(stream, "Exp", profile.mExpFit, false);
    stream.flags(savedFlags);
    return stream;
}
