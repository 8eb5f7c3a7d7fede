// What the head structure decoders and encoders need of a head's CCD voltage-adjust strategy: its
// two voltages and its enable value.
#pragma once

#include <cstdint>

class TCCDVoltageAdjust;

// Implemented by the voltage-adjust strategies that hold values (CCDVoltageAdjust.h).
class IVoltageAdjustValues {
public:
    virtual ~IVoltageAdjustValues() = default;

    // Index 0 or 1; other indices are ignored.
    virtual void SetVoltage(int32_t index, uint8_t value) = 0;
    virtual void SetEnable(uint8_t value) = 0;
    // Index 0 or 1; other indices give 0.
    virtual uint8_t GetVoltage(int32_t index) const = 0;
    virtual uint8_t GetEnable() const = 0;
};

// The values of the strategy, or null when there is no strategy or it takes no values.
IVoltageAdjustValues* VoltageAdjustValuesOf(TCCDVoltageAdjust* voltageAdjust);
