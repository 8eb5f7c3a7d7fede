// The head's single-precision logarithm and exponential: a math error throws code 103 with the
// text of its kind rather than handing back a substitute value.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "head/FloatMath.h"
#include "util/OrvelException.h"

namespace {

TEST(FloatMath, MathErrorsThrowCode103) {
    struct Case {
        const char* name;
        float (*function)(float);
        float argument;
        const char* text;
    };
    const Case cases[] = {
        {"log of 0", LogFloat, 0.0f, "Singularity Error\n"},
        {"log of -1", LogFloat, -1.0f, "Domain Error\n"},
        {"exp overflowing", ExpFloat, 1000.0f, "Overflow Error\n"},
        {"exp underflowing", ExpFloat, -1000.0f, "Underflow Error\n"},
    };
    for (const Case& c : cases) {
        try {
            c.function(c.argument);
            ADD_FAILURE() << c.name << " returned";
        } catch (const TOrvelException& exception) {
            EXPECT_EQ(exception.GetCode(), 103) << c.name;
            EXPECT_EQ(std::string(exception.GetText()), c.text) << c.name;
        }
    }
}

TEST(FloatMath, ValuesWithinRangeAreComputedInDouble) {
    EXPECT_FLOAT_EQ(LogFloat(FLT_MAX), 88.72284f);
    EXPECT_FLOAT_EQ(ExpFloat(1.0f), 2.7182817f);
    EXPECT_EQ(PowInt(-3.0, 3), -27.0);
}

}  // namespace
