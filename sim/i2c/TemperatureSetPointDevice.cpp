// Set-point decoding of the 12- and 16-bit cooling DACs.
#include "sim/i2c/TemperatureSetPointDevice.h"

#include <algorithm>

namespace OrvelSim {

// Turns the code carried by an I2C write into the cooling target and, by the switch mode, turns
// the cooler on or off.
I2CResult TemperatureSetPointDevice::Write(std::span<const uint8_t> bytes) {
    if (bytes.size() < mPrefixBytes + 2) {
        return I2CResult::Ack;
    }
    const uint32_t code =
        ((static_cast<uint32_t>(bytes[mPrefixBytes]) << 8) | bytes[mPrefixBytes + 1]) &
        mCodec.maximumCode;
    // Tested before the decode, so code 0 switches the cooler off and leaves the previous target
    // in the thermal model.
    if (mCoolerSwitch == SetPointCoolerSwitch::OffAtCodeZero && code == 0) {
        mThermal.SetCoolerOn(false);
        return I2CResult::Ack;
    }
    mThermal.SetTarget(mCodec.Decode(code));
    if (mCoolerSwitch != SetPointCoolerSwitch::None) {
        mThermal.SetCoolerOn(true);
    }
    return I2CResult::Ack;
}

void TemperatureSetPointDevice::Read(std::span<uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
}

}  // namespace OrvelSim
