// Writes a physical value to a register of a head I2C device: the inverse equation gives the raw
// number, an IConverter the register value, and one block write sends it (optionally after a
// register byte).
#pragma once

#include <cstdint>

#include "head/ReaderWriter.h"

class IConverter;
class IEquation;
class TI2CInterface;

class TI2CEquationWriter final : public IWriter {
public:
    static constexpr uint8_t kMaximumDataBytes = 2;

    // None of the three objects is owned; they must outlive the writer. Throws TOrvelException
    // code 100 for a null interface, equation or converter (checked in that order) and code 101
    // for more than two data bytes. No bus traffic.
    TI2CEquationWriter(TI2CInterface* i2cInterface, const IEquation* equation,
                       const IConverter* converter, uint8_t deviceAddress, bool sendRegister,
                       uint8_t registerByte, uint8_t numberOfDataBytes);

    // Sends [register] + value, the raw number of the inverse equation truncated toward zero:
    // one byte (the low 8 bits) for one data byte, else two, high byte first. 0 when the block
    // write was done; 1 when the inverse equation fails or gives no raw number from 0 to below
    // 65536, the converter refuses it, the write is not done or the bus interface throws;
    // nothing is sent in the first cases. Never throws; not locked (callers serialise writes).
    int32_t Write(double _d_value) override;

private:
    int32_t Send(double value);

    TI2CInterface* mp_i2cInterface;
    const IEquation* mp_equation;
    const IConverter* mp_converter;
    uint8_t muc_deviceAddress;
    bool mb_sendRegister;
    uint8_t muc_register;
    uint8_t muc_numberOfDataBytes;
};
