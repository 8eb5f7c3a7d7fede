// The register value converters: the range check's bit widths and refusals, the right shift's
// truncation, and the constructors' refusal of counts above 16.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "head/Converter.h"
#include "util/OrvelException.h"

namespace {

// Checks two converters that turn a 16-bit register value into another or refuse it with a
// TOrvelException. The constructor validates the bit count, and ConvertValue then works with that
// count on each value. Refusal tests run the call through CaughtException, which returns a copy of
// the exception so that its code and text can be compared. If nothing is thrown, it records a
// failure and returns an exception with code 0, so the comparisons fail too.
template <class Action>
TOrvelException CaughtException(Action action) {
    try {
        action();
    } catch (const TOrvelException& exception) {
        return exception;
    }
    ADD_FAILURE() << "no TOrvelException was thrown";
    return TOrvelException("", 0);
}

TEST(ConverterRangeCheck, PassesValuesWithinTheBitWidthUnchanged) {
    struct Case {
        uint8_t bits;
        uint16_t value;
    };
    // The largest value that passes is 2^bits - 1: 4095 for 12 bits, 65535 for 16, and only 0 for
    // a width of 0.
    for (const Case c : {Case{16, 0}, Case{16, 65535}, Case{12, 0}, Case{12, 4095}, Case{8, 255},
                         Case{1, 1}, Case{0, 0}}) {
        const TConverterRangeCheck converter(c.bits);
        EXPECT_EQ(converter.ConvertValue(c.value), c.value)
            << int{c.bits} << " bits, value " << c.value;
    }
}

TEST(ConverterRangeCheck, RefusesValuesAboveTheBitWidthWithoutClamping) {
    struct Case {
        uint8_t bits;
        uint16_t value;
    };
    for (const Case c : {Case{12, 4096}, Case{12, 65535}, Case{8, 256}, Case{0, 1}}) {
        const TConverterRangeCheck converter(c.bits);
        const TOrvelException refused = CaughtException([&] { converter.ConvertValue(c.value); });
        EXPECT_EQ(refused.GetCode(), 101) << int{c.bits} << " bits, value " << c.value;
        EXPECT_STREQ(refused.GetText(),
                     "TConverterRangeCheck::ConvertValue parameter (_u16_value) is invalid");
    }
}

TEST(ConverterRangeCheck, ConstructorRefusesMoreThanSixteenBits) {
    for (const uint8_t bits : {uint8_t{17}, uint8_t{32}, uint8_t{255}}) {
        // The braces matter: with parentheses this statement would declare a variable named bits
        // instead of constructing a temporary from it.
        const TOrvelException refused = CaughtException([&] { TConverterRangeCheck{bits}; });
        EXPECT_EQ(refused.GetCode(), 101) << int{bits};
        EXPECT_STREQ(refused.GetText(),
                     "TConverterRangeCheck parameter (_u8_numberOfBits) is invalid");
    }
}

TEST(ConverterShiftRight, DropsTheLowOrderBits) {
    struct Case {
        uint8_t shift;
        uint16_t value;
        uint16_t expected;
    };
    // Bits shifted out are lost without rounding, so 0x000F >> 4 gives 0. A shift of 16 is still
    // accepted and clears every value.
    for (const Case c :
         {Case{4, 0x1234, 0x123}, Case{4, 0x000F, 0}, Case{0, 0xBEEF, 0xBEEF},
          Case{1, 0xFFFF, 0x7FFF}, Case{15, 0x8000, 1}, Case{16, 0xFFFF, 0}, Case{16, 1, 0}}) {
        const TConverterShiftRight converter(c.shift);
        EXPECT_EQ(converter.ConvertValue(c.value), c.expected)
            << "shift " << int{c.shift} << ", value " << c.value;
    }
}

TEST(ConverterShiftRight, ConstructorRefusesShiftsAboveSixteen) {
    const TOrvelException refused = CaughtException([] { TConverterShiftRight{17}; });
    EXPECT_EQ(refused.GetCode(), 101);
    EXPECT_STREQ(refused.GetText(),
                 "TConverterShiftRight parameter (_u8_numberOfBitsToShift) is invalid");
}

}  // namespace
