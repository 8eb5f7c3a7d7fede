// What the photon-counting strategies reach of the current camera: beyond the I2C entry points
// and the external-bus selection, the device's photon-counting request, I2C reads and register
// writes. The internal entry points implement it over the current camera slot.
#pragma once

#include <cstdint>
#include <span>

#include "settings/CameraI2CEntryPoints.h"

// Every operation returns an SDK result code, 20002 on success (20075 when the slot is not
// initialised).
class IPhotonCountingCamera : public ICameraI2CEntryPoints {
public:
    // Hands the photon-counting flag and the lower and upper thresholds to the camera's device.
    virtual uint32_t SetDevicePhotonCounting(int32_t flag, int32_t lowerThreshold,
                                             int32_t upperThreshold) = 0;
    // Reads `bytes.size()` bytes from I2C device `device`, from its register pointer on.
    virtual uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) = 0;
    // Writes `value` to register `reg` of I2C device `device`.
    virtual uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value) = 0;
};
