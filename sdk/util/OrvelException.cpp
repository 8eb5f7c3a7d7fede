// The SDK exception, the table of math-error texts, and the checked math functions, which detect
// errors from the floating-point exception flags and errno since Linux has no math-error callback.
#include "util/OrvelException.h"

#include <array>
#include <cerrno>
#include <cfenv>
#include <cmath>

#include "util/SafeString.h"

TOrvelException::TOrvelException(const char* text, int32_t code) : mCode(code) {
    SafeStrNCpy(mText, text, kMaxTextLength);
}

namespace {

struct MathErrorText {
    int32_t kind;
    const char* text;
};

constexpr std::array kMathErrorTexts{
    MathErrorText{kMathDomain, "Domain Error\n"},
    MathErrorText{kMathSingularity, "Singularity Error\n"},
    MathErrorText{kMathOverflow, "Overflow Error\n"},
    MathErrorText{kMathUnderflow, "Underflow Error\n"},
    MathErrorText{kMathTotalLoss, "Total Loss of Signififcant Digits Error\n"},
};

const char* MathErrorTextOf(const TMathErrorRecord* record) {
    if (record == nullptr) {
        return "Unknown Math Exception\n";
    }
    for (const MathErrorText& entry : kMathErrorTexts) {
        if (entry.kind == record->kind) {
            return entry.text;
        }
    }
    return "Math Exception\n";
}

// Clears the floating-point exception flags for one math call and, when it ends, sets again the
// flags the caller had, so the call's own flags can be read without losing the caller's.
class FloatingPointFlagScope {
public:
    FloatingPointFlagScope() : mCallerFlags(std::fetestexcept(FE_ALL_EXCEPT)) {
        std::fegetexceptflag(&mSaved, FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        errno = 0;
    }
    ~FloatingPointFlagScope() {
        const int missing = mCallerFlags & ~std::fetestexcept(FE_ALL_EXCEPT);
        if (missing != 0) {
            std::fesetexceptflag(&mSaved, missing);
        }
    }
    FloatingPointFlagScope(const FloatingPointFlagScope&) = delete;
    FloatingPointFlagScope& operator=(const FloatingPointFlagScope&) = delete;

    static int Raised() { return std::fetestexcept(FE_ALL_EXCEPT); }

private:
    int mCallerFlags;
    std::fexcept_t mSaved{};
};

// The error kind of a finished call, 0 when there is none.
int32_t MathErrorKindOf(int raisedFlags, int errorNumber, double result) {
    if ((raisedFlags & FE_INVALID) != 0) {
        return kMathDomain;
    }
    if ((raisedFlags & FE_DIVBYZERO) != 0) {
        return kMathSingularity;
    }
    if ((raisedFlags & FE_OVERFLOW) != 0) {
        return kMathOverflow;
    }
    if ((raisedFlags & FE_UNDERFLOW) != 0) {
        return kMathUnderflow;
    }
    if (errorNumber == EDOM) {
        return kMathDomain;
    }
    if (errorNumber == ERANGE) {
        return std::isinf(result) ? kMathOverflow : kMathUnderflow;
    }
    return 0;
}

using MathFunction = double (*)(double, double);

// Runs one math function with the flags cleared and raises any error it reports.
double CheckedCall(const char* functionName, MathFunction function, double first, double second) {
    const FloatingPointFlagScope scope;
    // The volatile copies pin the computation between the clearing and the reading of the flags.
    const volatile double pinnedFirst = first;
    const volatile double pinnedSecond = second;
    const volatile double computed = function(pinnedFirst, pinnedSecond);
    const double result = computed;
    const int32_t kind = MathErrorKindOf(FloatingPointFlagScope::Raised(), errno, result);
    if (kind != 0) {
        const TMathErrorRecord record{kind, functionName, first, second, result};
        RaiseMathError(&record);
    }
    return result;
}

}  // namespace

void RaiseMathError(const TMathErrorRecord* record) {
    throw TOrvelException(MathErrorTextOf(record), kMathErrorCode);
}

namespace OrvelMath {

double Exp(double x) {
    return CheckedCall(
        "exp", [](double value, double) { return std::exp(value); }, x, 0.0);
}

double Log(double x) {
    return CheckedCall(
        "log", [](double value, double) { return std::log(value); }, x, 0.0);
}

double Log10(double x) {
    return CheckedCall(
        "log10", [](double value, double) { return std::log10(value); }, x, 0.0);
}

double Pow(double base, double exponent) {
    return CheckedCall(
        "pow", [](double value, double power) { return std::pow(value, power); }, base, exponent);
}

double Sqrt(double x) {
    return CheckedCall(
        "sqrt", [](double value, double) { return std::sqrt(value); }, x, 0.0);
}

double Asin(double x) {
    return CheckedCall(
        "asin", [](double value, double) { return std::asin(value); }, x, 0.0);
}

double Acos(double x) {
    return CheckedCall(
        "acos", [](double value, double) { return std::acos(value); }, x, 0.0);
}

}  // namespace OrvelMath
