// What the camera device family asks of the head controller that owns a device, beyond the
// device operations: the head controller implements it and the camera's notification record
// points to it.
#pragma once

#include <cstdint>

class IDeviceHeadController {
public:
    // True when the head's frame counter is reached over I2C (the I2C control path).
    virtual bool HasI2CControlPath() const = 0;
    // One two-byte write to an I2C device of the head; a result code.
    virtual uint32_t I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) = 0;

protected:
    ~IDeviceHeadController() = default;
};
