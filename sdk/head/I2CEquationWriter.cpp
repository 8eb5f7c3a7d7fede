// The I2C equation writer: inverse equation, range, conversion and one block write.
#include "head/I2CEquationWriter.h"

#include <array>

#include "head/Converter.h"
#include "head/Equation.h"
#include "settings/I2CInterface.h"
#include "util/OrvelException.h"

namespace {

constexpr int32_t kMissingObject = 100;
constexpr int32_t kValueOutOfRange = 101;
constexpr int32_t kWritten = 0;
constexpr int32_t kNotWritten = 1;
constexpr double kFirstRawValueTooLarge = 65536.0;

// Raw numbers whose truncation fits 16 bits (65535.9 still writes 65535); written so that a raw
// number that is not a number fails too.
bool FitsRegister(double raw) {
    return raw >= 0.0 && raw < kFirstRawValueTooLarge;
}

}  // namespace

TI2CEquationWriter::TI2CEquationWriter(TI2CInterface* i2cInterface, const IEquation* equation,
                                       const IConverter* converter, uint8_t deviceAddress,
                                       bool sendRegister, uint8_t registerByte,
                                       uint8_t numberOfDataBytes)
    : mp_i2cInterface(i2cInterface),
      mp_equation(equation),
      mp_converter(converter),
      muc_deviceAddress(deviceAddress),
      mb_sendRegister(sendRegister),
      muc_register(registerByte),
      muc_numberOfDataBytes(numberOfDataBytes) {
    if (mp_i2cInterface == nullptr) {
        throw TOrvelException("TI2CEquationWriter parameter mp_i2cInterface is NULL",
                              kMissingObject);
    }
    if (mp_equation == nullptr) {
        throw TOrvelException("TI2CEquationWriter parameter mp_equation is NULL", kMissingObject);
    }
    if (mp_converter == nullptr) {
        throw TOrvelException("TI2CEquationWriter parameter mp_converter is NULL", kMissingObject);
    }
    if (muc_numberOfDataBytes > kMaximumDataBytes) {
        throw TOrvelException("TI2CEquationWriter parameter muc_numberOfDataBytes is invalid",
                              kValueOutOfRange);
    }
}

// Every failure of the equation, the converter or the bus interface is a failed write.
int32_t TI2CEquationWriter::Write(double _d_value) {
    try {
        return Send(_d_value);
    } catch (...) {
        return kNotWritten;
    }
}

int32_t TI2CEquationWriter::Send(double value) {
    const double raw = mp_equation->CalculateInverse(value);
    if (!FitsRegister(raw)) {
        return kNotWritten;
    }
    // In range, so the truncation toward zero is defined.
    const uint16_t registerValue = mp_converter->ConvertValue(static_cast<uint16_t>(raw));

    std::array<uint8_t, 1 + kMaximumDataBytes> buffer{};
    int32_t length = 0;
    if (mb_sendRegister) {
        buffer[length++] = muc_register;
    }
    if (muc_numberOfDataBytes != 1) {
        buffer[length++] = static_cast<uint8_t>(registerValue >> 8);
    }
    buffer[length++] = static_cast<uint8_t>(registerValue);

    if (mp_i2cInterface->BlockWrite(muc_deviceAddress, length, buffer.data()) !=
        TI2CInterface::kSuccess) {
        return kNotWritten;
    }
    return kWritten;
}
