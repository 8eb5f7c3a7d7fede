// The simulated head's I2C bus: routes each transfer to the device at its 7-bit address, NACKs
// absent devices (the host's device detection relies on it) and devices switched to fail, and
// logs every transfer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "sim/config/FaultSwitches.h"
#include "sim/i2c/I2CDevice.h"
#include "sim/i2c/I2CTrafficLog.h"

namespace OrvelSim {

class I2CBus {
public:
    explicit I2CBus(const FaultSwitches& faults) : mFaults(faults) { mPointers.fill(-1); }
    I2CBus(const I2CBus&) = delete;
    I2CBus& operator=(const I2CBus&) = delete;

    // Places `device` at `address` (1..127), replacing any device there. Throws
    // std::invalid_argument for another address or a null device.
    void Attach(uint8_t address, std::shared_ptr<I2CDevice> device);
    void Detach(uint8_t address);
    // The device at `address`, or null.
    std::shared_ptr<I2CDevice> DeviceAt(uint8_t address) const;

    // One write transfer. Address 0 (general call) and addresses above 127 are never acknowledged.
    I2CResult Write(uint8_t address, std::span<const uint8_t> bytes);
    // One read transfer; `bytes` is zeroed when the address is not acknowledged.
    I2CResult Read(uint8_t address, std::span<uint8_t> bytes);
    // A write followed by a read with a repeated start, as one bus operation.
    I2CResult WriteRead(uint8_t address, std::span<const uint8_t> written, std::span<uint8_t> read);

    I2CTrafficLog& Log() { return mLog; }
    const I2CTrafficLog& Log() const { return mLog; }

private:
    I2CDevice* AcknowledgingDevice(uint8_t address) const;
    I2CResult WriteLocked(uint8_t address, std::span<const uint8_t> bytes);
    I2CResult ReadLocked(uint8_t address, std::span<uint8_t> bytes);

    const FaultSwitches& mFaults;
    mutable std::mutex mMutex;
    std::array<std::shared_ptr<I2CDevice>, 128> mDevices;
    // The register each device was last pointed at (a one-byte write); -1 none.
    std::array<int16_t, 128> mPointers{};
    I2CTrafficLog mLog;
};

}  // namespace OrvelSim
