// Fast rounding of a double to a 32-bit integer for the acquisition memory's pixel paths: one
// addition and a read of the sum's low word, without changing the FPU's rounding mode.
#pragma once

#include <bit>
#include <cstdint>

// The nearest integer, ties to even, for values within the signed 32-bit range. Adding
// 1.5 * 2^52 moves the value's integer part into the low bits of the mantissa, rounded by the
// current (round-to-nearest) mode; the low 32 bits then hold it in two's complement. Values
// outside the range give an unspecified (but defined) result.
constexpr int32_t RoundToInt(double value) {
    constexpr double kShift = 6755399441055744.0;
    const uint64_t bits = std::bit_cast<uint64_t>(value + kShift);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}
