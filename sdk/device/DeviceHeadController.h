// What the camera device family asks of the head controller that owns a device, beyond the
// device operations: the head controller implements it and the camera's notification record
// points to it.
#pragma once

#include <cstdint>

class IDeviceHeadController {
public:
    // The front-end mode byte of a head whose own delay generator takes no per-image gate-mode
    // step.
    static constexpr uint8_t kNoGateModeStep = 'e';

    // True when the head's frame counter is reached over I2C (the I2C control path).
    virtual bool HasI2CControlPath() const = 0;
    // One two-byte write to an I2C device of the head; a result code.
    virtual uint32_t I2CWrite(uint8_t deviceAddress, uint8_t firstByte, uint8_t secondByte) = 0;

    // The head's own delay generator, stepped by the device from image to image. Heads without a
    // gater write nothing and answer 20002.
    // Writes the gate timing (delay and width in picoseconds) to the head's front-end registers.
    virtual uint32_t WriteFrontEndTimings(double firstValue, double delay, double width,
                                          uint8_t flag) = 0;
    // The gater mode byte of the head's front end; kNoGateModeStep when there is none.
    virtual uint8_t GetFrontEndModeByte() const = 0;
    // Writes the front-end gate mode chosen from the gater mode and the two flags.
    virtual uint32_t SetFrontEndGateMode(uint8_t flagA, uint8_t flag) = 0;

protected:
    ~IDeviceHeadController() = default;
};
