// What a device on the simulated head's I2C bus does with one transfer. Each device keeps its own
// state; the bus routes transfers by 7-bit address and answers for absent devices.
#pragma once

#include <cstdint>
#include <span>

namespace OrvelSim {

enum class I2CResult : uint8_t {
    Ack,          // every byte was acknowledged
    AddressNack,  // no device answered the address
    DataNack,     // the device refused a data byte (nothing of the refused bytes was stored)
};

class I2CDevice {
public:
    virtual ~I2CDevice() = default;

    // The bytes the master writes after the address byte in one transfer (may be empty).
    virtual I2CResult Write(std::span<const uint8_t> bytes) = 0;
    // Fills `bytes` with what the device sends in one read transfer.
    virtual void Read(std::span<uint8_t> bytes) = 0;
};

}  // namespace OrvelSim
