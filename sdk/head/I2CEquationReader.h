// Reads a physical value from a register of a head I2C device: a block read, converted by an
// IConverter and turned into the physical value by an IEquation.
#pragma once

#include <cstdint>

#include "head/ReaderWriter.h"
#include "util/CriticalSection.h"

class IConverter;
class IEquation;
class TI2CInterface;

class TI2CEquationReader final : public IReader {
public:
    static constexpr uint8_t kMaximumDataBytes = 2;

    // None of the three objects is owned; they must outlive the reader. Throws TOrvelException
    // code 100 for a null interface, equation or converter (checked in that order) and code 101
    // for more than two data bytes. No bus traffic.
    TI2CEquationReader(TI2CInterface* i2cInterface, const IEquation* equation,
                       const IConverter* converter, uint8_t deviceAddress, uint16_t readDelayMs,
                       uint8_t numberOfDataBytes);
    TI2CEquationReader(const TI2CEquationReader&) = delete;
    TI2CEquationReader& operator=(const TI2CEquationReader&) = delete;

    // Two block reads of the data bytes from the device, `readDelayMs` apart, of which only the
    // second counts (high byte first). 0 with the physical value in `*out`; 1 with `*out`
    // unchanged when `out` is null, a read is not done, the converter refuses the value or the
    // equation gives no finite value. Exceptions of the bus interface or of the wait pass to
    // the caller. Holds the reader's lock for the reads and the wait, not for the equation.
    int32_t Read(double* out) override;

private:
    // The converted register value, or nothing (false) when a read or the conversion failed.
    bool ReadConvertedValue(uint16_t& converted);
    uint16_t RawValue(const uint8_t (&buffer)[kMaximumDataBytes]) const;

    TI2CInterface* mp_i2cInterface;
    const IEquation* mp_equation;
    const IConverter* mp_converter;
    uint8_t muc_deviceAddress;
    uint16_t mus_readDelay;
    uint8_t muc_numberOfDataBytes;
    OrvelUtility::TOrvelCriticalSection m_criticalSection;
};
