// The SDK's one exception type (a text of at most 256 characters and a code), the conversion of
// math errors into it (code 103), and checked double-precision math functions that raise it.
#pragma once

#include <cstdint>
#include <exception>

class TOrvelException : public std::exception {
public:
    static constexpr int kMaxTextLength = 256;

    // Keeps the first 256 characters of `text` (the empty text when null) and `code`.
    TOrvelException(const char* text, int32_t code);
    TOrvelException(const TOrvelException&) = default;
    TOrvelException& operator=(const TOrvelException&) = default;
    ~TOrvelException() override = default;

    const char* GetText() const { return mText; }
    // Another name for GetText, used by the calibration front end.
    const char* GetMessage() const { return mText; }
    int32_t GetCode() const { return mCode; }

    const char* what() const noexcept override { return mText; }

private:
    char mText[kMaxTextLength + 1];
    int32_t mCode;
};

// Code of every exception raised for a math error.
inline constexpr int32_t kMathErrorCode = 103;

// Kinds of math error, numbered as the C run-time library's math-error record numbers them.
enum TMathErrorKind : int32_t {
    kMathDomain = 1,       // argument outside the function's domain
    kMathSingularity = 2,  // a pole
    kMathOverflow = 3,     // result too large
    kMathUnderflow = 4,    // result too small
    kMathTotalLoss = 5,    // total loss of significance
    kMathPartialLoss = 6,  // partial loss of significance
};

// Describes one failing math call: the kind first, then the function, its arguments and the
// result it produced.
struct TMathErrorRecord {
    int32_t kind = 0;
    const char* functionName = nullptr;
    double firstArgument = 0.0;
    double secondArgument = 0.0;
    double defaultResult = 0.0;
};

// Throws TOrvelException with code 103 and the text for the record's kind ("Unknown Math
// Exception\n" for a null record). Reads only the kind.
[[noreturn]] void RaiseMathError(const TMathErrorRecord* record);

// Double-precision math that throws through RaiseMathError instead of returning a substitute
// value: a domain error (e.g. Log(-1), Sqrt(-1)), a pole (Log(0), Pow(0, -1)), an overflow
// (Exp(1000)) or an underflow (Exp(-1000)). NaN arguments give NaN without an error, as they
// are no new failure.
namespace OrvelMath {

double Exp(double x);
double Log(double x);
double Log10(double x);
double Pow(double base, double exponent);
double Sqrt(double x);
double Asin(double x);
double Acos(double x);

}  // namespace OrvelMath
