// Exact ratio comparisons in 32-bit cross products, which 16-bit terms cannot overflow.
#include "settings/Fraction.h"

// Stores a ratio's terms unreduced, zero denominator included, and compares by cross products, so
// only the float conversion divides.
void TFraction::Set(uint16_t numerator, uint16_t denominator) {
    mNumerator = numerator;
    mDenominator = denominator;
}

bool TFraction::operator<(const TFraction& other) const {
    // The casts matter: bare 16-bit operands promote to int, where 65535 * 65535 overflows 32
    // bits.
    return uint32_t{mNumerator} * other.mDenominator < uint32_t{mDenominator} * other.mNumerator;
}

bool TFraction::operator==(const TFraction& other) const {
    // 5/0 equals 3/0, both products being 0.
    return uint32_t{mNumerator} * other.mDenominator == uint32_t{mDenominator} * other.mNumerator;
}

float TFraction::ToFloat() const {
    if (mDenominator == 0) {
        return 0.0f;
    }
    return static_cast<float>(mNumerator) / static_cast<float>(mDenominator);
}
