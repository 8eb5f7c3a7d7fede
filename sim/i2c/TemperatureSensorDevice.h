// A temperature converter that answers every read with the current reading as a big-endian code
// (12-bit devices 0x50 of intensified heads, 16-bit devices 0x14 / 0x18, and device 24 of the
// equation path, whose 12-bit code sits in the top bits). Writes (the host's pointer or
// configuration byte) are acknowledged and ignored.
#pragma once

#include <cstdint>

#include "sim/head/TemperatureCodec.h"
#include "sim/head/ThermalModel.h"
#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

class TemperatureSensorDevice : public I2CDevice {
public:
    // The code goes out shifted left by `codeShift` bits (the low bits read 0).
    TemperatureSensorDevice(ThermalModel& thermal, const TemperatureCodec& codec,
                            uint8_t codeShift = 0)
        : mThermal(thermal), mCodec(codec), mCodeShift(codeShift) {}

    I2CResult Write(std::span<const uint8_t>) override { return I2CResult::Ack; }
    // Two bytes, high first; further bytes of a longer read are zero.
    void Read(std::span<uint8_t> bytes) override;

private:
    ThermalModel& mThermal;
    const TemperatureCodec mCodec;
    const uint8_t mCodeShift;
};

}  // namespace OrvelSim
