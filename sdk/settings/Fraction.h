// An exact ratio of two 16-bit values: how the pre-amplifier gain tables keep, sort and compare
// the gains a head reports.
#pragma once

#include <cstdint>

class TFraction {
public:
    TFraction() = default;

    void Set(uint16_t numerator, uint16_t denominator);

    // Exact comparisons by cross products, without normalising: 6/4 == 3/2.
    bool operator<(const TFraction& other) const;
    bool operator==(const TFraction& other) const;

    // numerator / denominator; 0 when the denominator is 0 (no gain rather than an infinite one).
    float ToFloat() const;

private:
    uint16_t mDenominator = 1;
    uint16_t mNumerator = 1;
};
