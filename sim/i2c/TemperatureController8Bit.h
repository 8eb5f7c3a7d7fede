// The older heads' 8-bit temperature controller at I2C device 0x4C, encoding readings with the
// head family's conversion and decoding set points as that family's controller does.
#pragma once

#include <cstdint>

#include "sim/head/ThermalModel.h"
#include "sim/i2c/Register8Scale.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace OrvelSim {

// Registers base + 0 (sensor temperature; a write sets the cooling target), base + 1 (target,
// read 0 with the cooler off), base + 2 (ambient) and base + 3 (cooler drive). The base is 0x40,
// or 0xC8 on heads of product id 13 and above. Other registers are plain register-map registers.
class TemperatureController8Bit : public RegisterMapDevice {
public:
    static constexpr uint8_t kAddress = 0x4C;
    static constexpr uint8_t kBaseRegister = 0x40;
    static constexpr uint8_t kHighBankOffset = 0x88;

    // A set-point code of kCoolerOffCode or below switches the cooler off, any other switches it
    // on: the host writes code 0 for "cooler off" and real targets never encode that low.
    static constexpr uint32_t kCoolerOffCode = 1;

    TemperatureController8Bit(ThermalModel& thermal, const Register8Scale& scale,
                              uint8_t baseRegister);

    // Codes of the two status channels the host converts with fixed formulas.
    static uint8_t AmbientCode(double celsius);
    static uint8_t CoolerDriveCode(double volts);

private:
    ThermalModel& mThermal;
    const Register8Scale mScale;
};

}  // namespace OrvelSim
