// What the delay-generator objects reach of a camera's head controller: which delay generator the
// head carries, where the gate-time corrections read the camera's items, and the I2C transfers of
// the USB intensified head's command link. The head controller (Micro) implements it.
#pragma once

#include <cstdint>
#include <span>

class ICameraItemSource;

class IDDGHead {
public:
    virtual ~IDDGHead() = default;

    // A USB intensified head with the delay generator behind its I2C device 112.
    virtual bool IsUSBQuell() const = 0;
    // A USB intensified head carrying the VEZ Arar board.
    virtual bool IsDDGLitePresent() const = 0;
    // Where the intensifier time calibration reads this camera's items, or null when nothing
    // serves them.
    virtual ICameraItemSource* GetCameraItemSource() const = 0;

    // SDK result codes, 20002 on success.
    // Writes `value` to register `reg` of I2C device `device`.
    virtual uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value) = 0;
    // Reads register `reg` of I2C device `device` into `value`.
    virtual uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) = 0;
    // Writes `bytes` to I2C device `device` in one transfer.
    virtual uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) = 0;
    // Reads `bytes.size()` bytes of I2C device `device` from register `reg` on: the register's
    // selection and the read as one transaction, so no other reader of the device moves its
    // register pointer between them.
    virtual uint32_t I2CReadRegisters(uint8_t device, uint8_t reg, std::span<uint8_t> bytes) = 0;

protected:
    IDDGHead() = default;
    IDDGHead(const IDDGHead&) = default;
    IDDGHead& operator=(const IDDGHead&) = default;
};
