// A set-point DAC of the cooling loop (12-bit device 0x60, 16-bit device 0x41) that decodes the
// code it is written into the cooling target.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/head/TemperatureCodec.h"
#include "sim/head/ThermalModel.h"
#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

// The code follows `prefixBytes` bytes (0x60: {bits 8-11, bits 0-7}; 0x41: {0x30, high, low}).
// Where the head has no separate cooler switch the code also switches the cooler: codes up to
// `coolerOffCode` off, others on.
class TemperatureSetPointDevice : public I2CDevice {
public:
    TemperatureSetPointDevice(ThermalModel& thermal, const TemperatureCodec& codec,
                              size_t prefixBytes, std::optional<uint32_t> coolerOffCode)
        : mThermal(thermal),
          mCodec(codec),
          mPrefixBytes(prefixBytes),
          mCoolerOffCode(coolerOffCode) {}

    // A write too short to carry a code is acknowledged and changes nothing.
    I2CResult Write(std::span<const uint8_t> bytes) override;
    void Read(std::span<uint8_t> bytes) override;

private:
    ThermalModel& mThermal;
    const TemperatureCodec mCodec;
    const size_t mPrefixBytes;
    const std::optional<uint32_t> mCoolerOffCode;
};

}  // namespace OrvelSim
