// The range-check and shift converters of head register values.
#include "head/Converter.h"

#include "util/OrvelException.h"

namespace {

constexpr int32_t kValueOutOfRange = 101;

}  // namespace

// The count is checked before the shift so that no count can shift past the type's width.
TConverterRangeCheck::TConverterRangeCheck(uint8_t _u8_numberOfBits) : mu16_maximumValue(0) {
    if (_u8_numberOfBits > kMaximumBits) {
        throw TOrvelException("TConverterRangeCheck parameter (_u8_numberOfBits) is invalid",
                              kValueOutOfRange);
    }
    mu16_maximumValue = static_cast<uint16_t>((uint32_t{1} << _u8_numberOfBits) - 1u);
}

uint16_t TConverterRangeCheck::ConvertValue(uint16_t _u16_value) const {
    if (_u16_value > mu16_maximumValue) {
        throw TOrvelException(
            "TConverterRangeCheck::ConvertValue parameter (_u16_value) is invalid",
            kValueOutOfRange);
    }
    return _u16_value;
}

TConverterShiftRight::TConverterShiftRight(uint8_t _u8_numberOfBitsToShift)
    : mu8_numberOfBitsToShift(_u8_numberOfBitsToShift) {
    if (_u8_numberOfBitsToShift > kMaximumShift) {
        throw TOrvelException("TConverterShiftRight parameter (_u8_numberOfBitsToShift) is invalid",
                              kValueOutOfRange);
    }
}

// Widened to 32 bits first, so a shift by 16 is defined and gives 0.
uint16_t TConverterShiftRight::ConvertValue(uint16_t _u16_value) const {
    return static_cast<uint16_t>(uint32_t{_u16_value} >> mu8_numberOfBitsToShift);
}
