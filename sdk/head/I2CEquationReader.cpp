// The I2C equation reader: double block read, conversion and equation.
#include "head/I2CEquationReader.h"

#include <cmath>

#include "head/Converter.h"
#include "head/Equation.h"
#include "settings/I2CInterface.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

namespace {

constexpr int32_t kMissingObject = 100;
constexpr int32_t kValueOutOfRange = 101;
constexpr int32_t kRead = 0;
constexpr int32_t kNotRead = 1;

}  // namespace

TI2CEquationReader::TI2CEquationReader(TI2CInterface* i2cInterface, const IEquation* equation,
                                       const IConverter* converter, uint8_t deviceAddress,
                                       uint16_t readDelayMs, uint8_t numberOfDataBytes)
    : mp_i2cInterface(i2cInterface),
      mp_equation(equation),
      mp_converter(converter),
      muc_deviceAddress(deviceAddress),
      mus_readDelay(readDelayMs),
      muc_numberOfDataBytes(numberOfDataBytes) {
    if (mp_i2cInterface == nullptr) {
        throw TOrvelException("TI2CEquationReader parameter mp_i2cInterface is NULL",
                              kMissingObject);
    }
    if (mp_equation == nullptr) {
        throw TOrvelException("TI2CEquationReader parameter mp_equation is NULL", kMissingObject);
    }
    if (mp_converter == nullptr) {
        throw TOrvelException("TI2CEquationReader parameter mp_converter is NULL", kMissingObject);
    }
    if (muc_numberOfDataBytes > kMaximumDataBytes) {
        throw TOrvelException("TI2CEquationReader parameter muc_numberOfDataBytes is invalid",
                              kValueOutOfRange);
    }
}

// A non-finite value (from coefficients that are not numbers) is no temperature; it is reported
// as a failed read rather than handed on as a success.
int32_t TI2CEquationReader::Read(double* out) {
    if (out == nullptr) {
        return kNotRead;
    }
    uint16_t converted = 0;
    if (!ReadConvertedValue(converted)) {
        return kNotRead;
    }
    const double value = mp_equation->Calculate(static_cast<double>(converted));
    if (!std::isfinite(value)) {
        return kNotRead;
    }
    *out = value;
    return kRead;
}

// The first read only wakes the converter up: its bytes are overwritten by the second.
bool TI2CEquationReader::ReadConvertedValue(uint16_t& converted) {
    uint8_t buffer[kMaximumDataBytes] = {};
    const OrvelUtility::TAutoOrvelCriticalSection lock(&m_criticalSection);
    if (mp_i2cInterface->BlockRead(muc_deviceAddress, muc_numberOfDataBytes, buffer) !=
        TI2CInterface::kSuccess) {
        return false;
    }
    if (mus_readDelay > 0) {
        SleepAtLeast(mus_readDelay);
    }
    if (mp_i2cInterface->BlockRead(muc_deviceAddress, muc_numberOfDataBytes, buffer) !=
        TI2CInterface::kSuccess) {
        return false;
    }
    try {
        converted = mp_converter->ConvertValue(RawValue(buffer));
    } catch (...) {
        return false;
    }
    return true;
}

// One data byte is the value; otherwise two, high byte first (zero data bytes read as 0).
uint16_t TI2CEquationReader::RawValue(const uint8_t (&buffer)[kMaximumDataBytes]) const {
    if (muc_numberOfDataBytes == 1) {
        return buffer[0];
    }
    return static_cast<uint16_t>((buffer[0] << 8) | buffer[1]);
}
