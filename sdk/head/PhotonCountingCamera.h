// What the photon-counting strategies reach of the current camera: the device's photon-counting
// request, the selection of the camera's external I2C bus and the I2C entry points. The internal
// entry points implement it over the current camera slot.
#pragma once

#include <cstdint>
#include <span>

// Every operation returns an SDK result code, 20002 on success (20075 when the slot is not
// initialised).
class IPhotonCountingCamera {
public:
    static constexpr uint32_t kSuccess = 20002;

    virtual ~IPhotonCountingCamera() = default;

    // Hands the photon-counting flag and the lower and upper thresholds to the camera's device.
    virtual uint32_t SetDevicePhotonCounting(int32_t flag, int32_t lowerThreshold,
                                             int32_t upperThreshold) = 0;
    // Stores 1 in `enabled` while the I2C entry points address the camera's external bus, else 0;
    // leaves it untouched on failure.
    virtual uint32_t IsExternalI2CBusEnabled(int32_t& enabled) = 0;
    // 1 sends the I2C entry points to the external bus, 0 back to the head's own bus.
    virtual uint32_t EnableExternalI2CBus(uint32_t selection) = 0;
    // Writes `bytes` to I2C device `device` in one transfer.
    virtual uint32_t I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) = 0;
    // Reads `bytes.size()` bytes from I2C device `device`, from its register pointer on.
    virtual uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) = 0;
    // Writes `value` to register `reg` of I2C device `device`.
    virtual uint32_t I2CWrite(uint8_t device, uint8_t reg, uint8_t value) = 0;

protected:
    IPhotonCountingCamera() = default;
    IPhotonCountingCamera(const IPhotonCountingCamera&) = default;
    IPhotonCountingCamera& operator=(const IPhotonCountingCamera&) = default;
};
