// A set-point DAC of the cooling loop (12-bit device 0x60, 16-bit device 0x41, which also takes
// the set point of the equation path) that decodes the code it is written into the cooling target.
#pragma once

#include <cstdint>

#include "sim/head/TemperatureCodec.h"
#include "sim/head/ThermalModel.h"
#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

// What a written code does to the cooler switch: nothing (the head switches it at device 112),
// code 0 off and any other on (Vexa Ultra heads), or on with every code (heads without a switch
// of their own, which the host turns "off" by writing the warmest target).
enum class SetPointCoolerSwitch : uint8_t { None, OffAtCodeZero, OnWithEveryCode };

// The code follows `prefixBytes` bytes (0x60: {bits 8-11, bits 0-7}; 0x41: {0x30, high, low}).
class TemperatureSetPointDevice : public I2CDevice {
public:
    TemperatureSetPointDevice(ThermalModel& thermal, const TemperatureCodec& codec,
                              size_t prefixBytes, SetPointCoolerSwitch coolerSwitch)
        : mThermal(thermal),
          mCodec(codec),
          mPrefixBytes(prefixBytes),
          mCoolerSwitch(coolerSwitch) {}

    // A write too short to carry a code is acknowledged and changes nothing.
    I2CResult Write(std::span<const uint8_t> bytes) override;
    void Read(std::span<uint8_t> bytes) override;

private:
    ThermalModel& mThermal;
    const TemperatureCodec mCodec;
    const size_t mPrefixBytes;
    const SetPointCoolerSwitch mCoolerSwitch;
};

}  // namespace OrvelSim
