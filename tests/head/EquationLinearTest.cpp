// The linear equation between raw register numbers and physical values, both ways, and its
// refusal to invert a zero gain.
#include <gtest/gtest.h>

#include <cmath>

#include "head/Equation.h"
#include "util/OrvelException.h"

namespace {

// Checks value = gain * raw + offset and its inverse, (value - offset) / gain, on the same
// equation object. A freshly made equation behaves as gain 1 and offset 0, so both directions
// return their input exactly. Set coefficients are compared with worked pairs, and a gain of 0
// still evaluates forwards but throws when inverted.
TEST(EquationLinear, DefaultEquationIsTheIdentity) {
    const TEquationLinear equation;
    for (const double x : {0.0, 1.5, -273.15, 65535.0}) {
        EXPECT_EQ(equation.Calculate(x), x);
        EXPECT_EQ(equation.CalculateInverse(x), x);
    }
}

TEST(EquationLinear, AppliesGainThenOffsetAndInvertsInTheOtherOrder) {
    struct Case {
        double gain;
        double offset;
        double raw;
        double value;
    };
    for (const Case c : {Case{2.0, 10.0, 5.0, 20.0}, Case{0.0625, -40.0, 1000.0, 22.5},
                         Case{0.01, -300.0, 22000.0, -80.0}, Case{-0.649, 26.54, 100.0, -38.36}}) {
        TEquationLinear equation;
        equation.SetCoefficients(c.gain, c.offset);
        EXPECT_NEAR(equation.Calculate(c.raw), c.value, 1e-9) << c.gain << ", " << c.offset;
        // For the last case, -38.36 - 26.54 = -64.9, and dividing by -0.649 gives 100 back. The
        // tolerance is needed because 0.01 and -0.649 have no exact double.
        EXPECT_NEAR(equation.CalculateInverse(c.value), c.raw, 1e-9) << c.gain << ", " << c.offset;
    }
}

TEST(EquationLinear, ZeroGainHasNoInverseInsteadOfAnInfiniteOne) {
    TEquationLinear equation;
    equation.SetCoefficients(0.0, -20.0);
    EXPECT_EQ(equation.Calculate(1234.0), -20.0);
    for (const double value : {25.0, -20.0}) {  // a value equal to the offset would give 0 / 0
        try {
            equation.CalculateInverse(value);
            ADD_FAILURE() << "a zero gain was inverted for " << value;
        } catch (const TOrvelException& exception) {
            EXPECT_EQ(exception.GetCode(), kMathErrorCode);
        }
    }
}

}  // namespace
