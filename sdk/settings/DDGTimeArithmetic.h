// Saturating arithmetic on delay-generator times (picoseconds): sums of delays, widths and step
// increments stop at the ends of their range instead of wrapping, and a time worked out in
// floating point is brought into 64 bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace DDGTime {

inline constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kEarliest = std::numeric_limits<int64_t>::min();
inline constexpr uint64_t kLongest = std::numeric_limits<uint64_t>::max();

inline int64_t Sum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b < 0 ? kEarliest : kLatest;
    }
    return sum;
}

inline int64_t Difference(int64_t a, int64_t b) {
    int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? kLatest : kEarliest;
    }
    return difference;
}

inline uint64_t Sum(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? kLongest : sum;
}

// Picoseconds from a floating-point count: truncated toward zero, 0 for a negative count or one
// that is not a number, the longest time for a count at or beyond 2^64.
inline uint64_t FromDouble(double picoseconds) {
    constexpr double kTwoToThe64 = 18446744073709551616.0;
    if (!(picoseconds > 0.0)) {
        return 0;
    }
    if (picoseconds >= kTwoToThe64) {
        return kLongest;
    }
    return static_cast<uint64_t>(picoseconds);
}

}  // namespace DDGTime
