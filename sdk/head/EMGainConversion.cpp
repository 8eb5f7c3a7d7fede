// EM gain <-> DAC conversion through the settings' calibration coefficients.
#include "head/EMGainConversion.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>

#include "head/FloatMath.h"
#include "settings/AcqData.h"
#include "util/OrvelException.h"

namespace EMGainConversion {
namespace {

// Both conversions return 1 with a positive output, 0 when the formula yields nothing usable, and
// a negative code when the inputs are refused before any math. The output is 0 for every result
// but 1.
constexpr int32_t kPositive = 1;
constexpr int32_t kNotPositive = 0;
constexpr int32_t kBadReadoutIndex = -1;
constexpr int32_t kBadGain = -2;
constexpr int32_t kUnusable = -3;
constexpr int32_t kCoolerOff = -999;
constexpr int32_t kRoomTemperature = 20;
constexpr int32_t kCoefficientRows = 16;
constexpr int32_t kLastFiveCoefficientRow = 4;

// Mode 0 selects the double-exponential form with four coefficients; any other value selects the
// cubic form with five.
bool IsFiveCoefficientForm(const TAcqData& settings) {
    return settings.mEMGainCalcMode != 0;
}

// The coefficient row of the current readout entry, or null when the index is outside the
// readout list or the table.
const float* CoefficientRow(const TAcqData& settings) {
    const int32_t r = settings.readout_index;
    if (r < 0 || r >= settings.number_readout_speeds || r >= kCoefficientRows) {
        return nullptr;
    }
    // The cubic form accepts only rows 0 to 4, although the bound above allows up to 15.
    if (IsFiveCoefficientForm(settings) && r > kLastFiveCoefficientRow) {
        return nullptr;
    }
    return settings.mEMGainCoefficients[r];
}

// The calibration holds at the fit temperature, and this difference scales the DAC shift. A set
// point of -70 with a fit at -60 gives -10; with the cooler off, 20 stands in and gives 80.
int32_t TemperatureDifference(const TAcqData& settings) {
    const int32_t working =
        settings.set_temperature == kCoolerOff ? kRoomTemperature : settings.set_temperature;
    return working - settings.mEMFitTemperature;
}

// trunc(value + 0.5) as an int; nullopt-like false when the value is not a finite int.
bool RoundToInt(double value, int32_t& out) {
    // Halves go up for positive values, so 2.5 gives 3. Negative values may not reach the nearest
    // integer (-2.7 gives -2), which does not matter here because Positive turns anything below 1
    // into 0.
    const double rounded = std::trunc(value + 0.5);
    // Tested before the cast, because converting a NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    out = static_cast<int32_t>(rounded);
    return true;
}

// A shift that is not a finite int counts as unconvertible.
bool TruncToInt(double value, int32_t& out) {
    const double t = std::trunc(value);
    if (!std::isfinite(t) || t < std::numeric_limits<int32_t>::min() ||
        t > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    out = static_cast<int32_t>(t);
    return true;
}

int32_t Positive(int32_t value, int32_t& out) {
    out = value > 0 ? value : 0;
    return value > 0 ? kPositive : kNotPositive;
}

// Inverts gain = exp(c0 * exp(c1 / (c2 + d))), where d is the DAC without its temperature shift.
// Two logarithms undo the exponentials, then c2 is subtracted and the shift c3 * deltaT added.
int32_t FourCoefficientDAC(const float* c, int32_t deltaT, int32_t gain, int32_t& dac) {
    // ln(1) is 0, and the second logarithm has no finite value there. The caller has already set
    // the output to 0.
    if (gain == 1) {
        return kNotPositive;
    }
    const float l1 = LogFloat(static_cast<float>(gain));
    // GainToDAC has checked that c[0] is above 0, so this division is defined. When ln(gain)
    // equals c[0], l2 is 0 and the quotient below is not finite, which RoundToInt refuses.
    const float l2 = LogFloat(static_cast<float>(static_cast<double>(l1) / c[0]));
    const auto x = static_cast<float>(static_cast<double>(c[1]) / l2 - c[2] +
                                      static_cast<double>(c[3]) * deltaT);
    int32_t value = 0;
    if (!RoundToInt(x, value)) {
        return kNotPositive;
    }
    return Positive(value, dac);
}

// The real root of the cubic by Cardano's formula; false when there are three real roots or
// the numbers are not finite.
bool SolveCubic(double a, double b, double c, double& root) {
    // Solves x^3 + a*x^2 + b*x + c = 0. For a = b = 0 and c = -8, q is 0, r is 4 and d is 16, so
    // the root is cbrt(8) + cbrt(0) = 2.
    const double q = (3.0 * b - a * a) / 9.0;
    const double r = (9.0 * a * b - 27.0 * c - 2.0 * a * a * a) / 54.0;
    const double d = q * q * q + r * r;
    // Written as a negated comparison so that a NaN discriminant is refused along with a negative
    // one.
    if (!(d >= 0.0)) {
        return false;
    }
    const double sqrtD = std::sqrt(d);
    // cbrt is the real cube root for a negative radicand too (pow would give NaN there).
    root = std::cbrt(r + sqrtD) + std::cbrt(r - sqrtD) - a / 3.0;
    return std::isfinite(root);
}

// Finds the DAC at which c0 + c1*d + c2*d^2 + c3*d^3 equals ln(gain). Dividing by c3 gives the
// leading 1 that SolveCubic expects; GainToDAC guarantees that c3 is above 0.
int32_t FiveCoefficientDAC(const float* c, int32_t deltaT, int32_t gain, int32_t& dac) {
    if (gain == 1) {
        return kNotPositive;
    }
    const double c3 = c[3];
    const double a = c[2] / c3;
    const double b = c[1] / c3;
    const double cc = (static_cast<double>(c[0]) - LogFloat(static_cast<float>(gain))) / c3;
    double root = 0.0;
    if (!SolveCubic(a, b, cc, root)) {
        return kNotPositive;
    }
    auto x = static_cast<float>(root);
    // The fractional shift is added before rounding, whereas FiveCoefficientGain truncates it
    // first, so converting there and back need not return the same number.
    x = static_cast<float>(static_cast<double>(x) + static_cast<double>(c[4]) * deltaT);
    int32_t value = 0;
    if (!RoundToInt(x, value)) {
        return kNotPositive;
    }
    return Positive(value, dac);
}

int32_t FourCoefficientGain(const float* c, int32_t deltaT, int32_t dac, int32_t& gain) {
    int32_t shift = 0;
    // The shift is cut to whole DAC counts: 2.7 becomes 2 and -2.7 becomes -2.
    if (!TruncToInt(static_cast<double>(c[3]) * deltaT, shift)) {
        return kNotPositive;
    }
    const double shifted = static_cast<double>(dac) - shift;
    const double denominator = c[2] + shifted;
    if (denominator == 0.0) {
        return kNotPositive;
    }
    // ln(FLT_MAX), about 88.7, is the largest exponent whose exponential still fits a float. It
    // bounds both nested exponentials, and the negated comparisons refuse NaN too.
    const float bound = LogFloat(FLT_MAX);
    const auto y = static_cast<float>(c[1] / denominator);
    if (!(y < bound)) {
        return kNotPositive;
    }
    const auto e = static_cast<float>(c[0] * static_cast<double>(ExpFloat(y)));
    if (!(e < bound)) {
        return kNotPositive;
    }
    int32_t value = 0;
    if (!RoundToInt(ExpFloat(e), value)) {
        return kNotPositive;
    }
    return Positive(value, gain);
}

// Evaluates the cubic for ln(gain) at the shifted DAC. With c4 * deltaT = -2.7 the shift is -2, so
// a DAC of 100 is evaluated at 102.
int32_t FiveCoefficientGain(const float* c, int32_t deltaT, int32_t dac, int32_t& gain) {
    int32_t shift = 0;
    if (!TruncToInt(static_cast<double>(c[4]) * deltaT, shift)) {
        return kNotPositive;
    }
    const double d = static_cast<double>(dac) - shift;
    const double exponent = c[0] + c[1] * d + c[2] * PowInt(d, 2) + c[3] * PowInt(d, 3);
    int32_t value = 0;
    if (!RoundToInt(ExpFloat(static_cast<float>(exponent)), value)) {
        return kNotPositive;
    }
    return Positive(value, gain);
}

// Runs one conversion form: a math error inside it leaves the output 0 and the result 0.
template <class Form>
int32_t Guarded(int32_t& output, Form form) {
    // Catches only TOrvelException; any other exception reaches the caller.
    try {
        return form();
    } catch (const TOrvelException&) {
        output = 0;
        return kNotPositive;
    }
}

}  // namespace

// The readout index is checked before the gain, so -1 wins when both are bad. Both forms also need
// a fit temperature below 0.
int32_t GainToDAC(const TAcqData& settings, int32_t gain, int32_t& dac) {
    dac = 0;
    const float* c = CoefficientRow(settings);
    if (c == nullptr) {
        return kBadReadoutIndex;
    }
    if (gain <= 0) {
        return kBadGain;
    }
    const int32_t deltaT = TemperatureDifference(settings);
    if (IsFiveCoefficientForm(settings)) {
        // The negated test refuses a NaN coefficient as well as 0 or less, which protects the
        // division by c[3] in FiveCoefficientDAC.
        if (settings.mEMFitTemperature >= 0 || !(c[3] > 0.0f)) {
            return kUnusable;
        }
        return Guarded(dac, [&] { return FiveCoefficientDAC(c, deltaT, gain, dac); });
    }
    if (!(c[0] > 0.0f) || settings.mEMFitTemperature >= 0) {
        return kUnusable;
    }
    return Guarded(dac, [&] { return FourCoefficientDAC(c, deltaT, gain, dac); });
}

int32_t DACToGain(const TAcqData& settings, int32_t dac, int32_t& gain) {
    gain = 0;
    const float* c = CoefficientRow(settings);
    if (c == nullptr) {
        return kBadReadoutIndex;
    }
    const int32_t deltaT = TemperatureDifference(settings);
    if (IsFiveCoefficientForm(settings)) {
        // Unlike GainToDAC, this sets no condition on c[3], since evaluating the polynomial does
        // not divide by it.
        if (settings.mEMFitTemperature >= 0) {
            return kUnusable;
        }
        return Guarded(gain, [&] { return FiveCoefficientGain(c, deltaT, dac, gain); });
    }
    if (!(c[0] > 0.0f) || settings.mEMFitTemperature >= 0) {
        return kUnusable;
    }
    return Guarded(gain, [&] { return FourCoefficientGain(c, deltaT, dac, gain); });
}

// Fits the DAC to the head's limit without giving less gain than asked. If gain 300 needs 256 and
// `top` is 255, the result is 255 when DACToGain still yields 300 there, but 0 when it yields 299.
// A failed conversion also gives 0.
int32_t HeadDAC(const TAcqData& settings, int32_t gain, int32_t top) {
    int32_t dac = 0;
    if (GainToDAC(settings, gain, dac) != kPositive) {
        return 0;
    }
    if (dac <= top) {
        return dac;
    }
    int32_t topGain = 0;
    return DACToGain(settings, top, topGain) == kPositive && gain <= topGain ? top : 0;
}

}  // namespace EMGainConversion
