/*
 * Checks the exception that carries a text and a code, the function that turns a math error record
 * into such an exception, and the math wrappers that report their errors through it. The record
 * tests go through one helper that catches what is thrown and hands back a copy; the wrapper tests
 * call through a table of lambdas, so that each throw is caught and compared on its own. On both
 * paths the code is 103 and only the text tells the kinds of error apart.
 */
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// If nothing is thrown, the stand-by exception with code 0 comes back, which matches no
// expectation below, so a missing throw fails the test.
TOrvelException ExceptionRaisedFor(const TMathErrorRecord* record) {
    try {
        RaiseMathError(record);
    } catch (const TOrvelException& error) {
        return error;
    }
    return TOrvelException("nothing was thrown", 0);
}

}  // namespace

TEST(OrvelException, NullTextGivesTheEmptyText) {
    const TOrvelException error(nullptr, 42);
    EXPECT_STREQ(error.GetText(), "");
    EXPECT_EQ(error.GetCode(), 42);
}

TEST(OrvelException, TextIsKeptUpTo256Characters) {
    const std::string exact(256, 'a');
    EXPECT_EQ(TOrvelException(exact.c_str(), 1).GetText(), exact);

    // 300 characters go in. Getting back exactly the 256 b's shows that the start is kept and that
    // the cut falls right after character 256.
    const std::string tooLong = std::string(256, 'b') + std::string(44, 'c');
    EXPECT_EQ(TOrvelException(tooLong.c_str(), 1).GetText(), std::string(256, 'b'));
}

TEST(OrvelException, CopyCarriesTextAndCode) {
    const TOrvelException original("Camera not found", 10006);
    const TOrvelException copy = original;
    EXPECT_STREQ(copy.GetText(), "Camera not found");
    EXPECT_STREQ(copy.GetMessage(), "Camera not found");
    EXPECT_EQ(copy.GetCode(), 10006);
}

TEST(OrvelException, IsThrownByValueAndCaughtAsAStandardException) {
    try {
        throw TOrvelException("bad argument", 100);
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "bad argument");
        return;
    }
    FAIL() << "nothing caught";
}

TEST(OrvelException, MathErrorKindsThrowTheirTextWithCode103) {
    struct Case {
        int32_t kind;
        const char* text;
    };
    // Kind 0, partial loss and the unknown kind -7 share the general text: a kind without a text
    // of its own falls back to it and still throws. The trailing newline is part of each text.
    const Case cases[] = {
        {0, "Math Exception\n"},
        {kMathDomain, "Domain Error\n"},
        {kMathSingularity, "Singularity Error\n"},
        {kMathOverflow, "Overflow Error\n"},
        {kMathUnderflow, "Underflow Error\n"},
        {kMathTotalLoss, "Total Loss of Signififcant Digits Error\n"},
        {kMathPartialLoss, "Math Exception\n"},
        {-7, "Math Exception\n"},
    };
    for (const Case& c : cases) {
        const TMathErrorRecord record{c.kind, "f", 1.0, 2.0, 0.0};
        const TOrvelException error = ExceptionRaisedFor(&record);
        EXPECT_STREQ(error.GetText(), c.text) << "kind " << c.kind;
        EXPECT_EQ(error.GetCode(), 103);
    }
    // A null record is a case of its own, with a different text but the same code.
    const TOrvelException error = ExceptionRaisedFor(nullptr);
    EXPECT_STREQ(error.GetText(), "Unknown Math Exception\n");
    EXPECT_EQ(error.GetCode(), 103);
}

TEST(OrvelMath, ErrorsOfTheMathFunctionsThrowByKind) {
    struct Case {
        const char* call;
        std::function<double()> compute;
        const char* text;
    };
    // 1.0 / 3.0 is not an integer, so a power of -8 has no real result for pow, although -8 has a
    // real cube root. Exp(-739) is about 1e-321, below the smallest normal double (about 2.2e-308)
    // but not zero, so underflow must be raised for subnormal results too.
    const Case cases[] = {
        {"Log(-1)", [] { return OrvelMath::Log(-1.0); }, "Domain Error\n"},
        {"Sqrt(-1)", [] { return OrvelMath::Sqrt(-1.0); }, "Domain Error\n"},
        {"Pow(-8, 1/3)", [] { return OrvelMath::Pow(-8.0, 1.0 / 3.0); }, "Domain Error\n"},
        {"Acos(2)", [] { return OrvelMath::Acos(2.0); }, "Domain Error\n"},
        {"Asin(-2)", [] { return OrvelMath::Asin(-2.0); }, "Domain Error\n"},
        {"Log(0)", [] { return OrvelMath::Log(0.0); }, "Singularity Error\n"},
        {"Log10(0)", [] { return OrvelMath::Log10(0.0); }, "Singularity Error\n"},
        {"Pow(0, -1)", [] { return OrvelMath::Pow(0.0, -1.0); }, "Singularity Error\n"},
        {"Exp(1000)", [] { return OrvelMath::Exp(1000.0); }, "Overflow Error\n"},
        {"Pow(10, 400)", [] { return OrvelMath::Pow(10.0, 400.0); }, "Overflow Error\n"},
        {"Exp(-1000)", [] { return OrvelMath::Exp(-1000.0); }, "Underflow Error\n"},
        {"Pow(10, -400)", [] { return OrvelMath::Pow(10.0, -400.0); }, "Underflow Error\n"},
        {"Exp(-739), subnormal", [] { return OrvelMath::Exp(-739.0); }, "Underflow Error\n"},
    };
    for (const Case& c : cases) {
        try {
            const double result = c.compute();
            ADD_FAILURE() << c.call << " returned " << result;
        } catch (const TOrvelException& error) {
            EXPECT_STREQ(error.GetText(), c.text) << c.call;
            EXPECT_EQ(error.GetCode(), 103) << c.call;
        }
    }
}

TEST(OrvelMath, ValidArgumentsGiveTheLibraryResult) {
    EXPECT_DOUBLE_EQ(OrvelMath::Exp(1.0), std::exp(1.0));
    EXPECT_DOUBLE_EQ(OrvelMath::Log(10.0), std::log(10.0));
    EXPECT_DOUBLE_EQ(OrvelMath::Log10(1000.0), 3.0);
    EXPECT_DOUBLE_EQ(OrvelMath::Pow(2.0, 10.0), 1024.0);
    EXPECT_DOUBLE_EQ(OrvelMath::Sqrt(2.0), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(OrvelMath::Acos(1.0), 0.0);
    // NaN as an argument is no error: it passes through as NaN and does not throw.
    EXPECT_TRUE(std::isnan(OrvelMath::Log(std::numeric_limits<double>::quiet_NaN())));
}

TEST(OrvelMath, KeepsTheCallersFloatingPointFlags) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // Stands for a flag left by the caller's earlier arithmetic. Sqrt(4.0) raises no error, so the
    // flag must still be set afterwards, and a wrapper that clears flags for its own test has to
    // restore them.
    std::feraiseexcept(FE_DIVBYZERO);
    OrvelMath::Sqrt(4.0);
    EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
    // Floating-point flags belong to the thread, so the raised one would otherwise still be set in
    // later tests.
    std::feclearexcept(FE_ALL_EXCEPT);
}
