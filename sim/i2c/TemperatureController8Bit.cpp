// Live registers of the simulated 8-bit temperature controller.
#include "sim/i2c/TemperatureController8Bit.h"

#include <algorithm>
#include <cmath>

namespace OrvelSim {
namespace {

// Ties four consecutive registers to a thermal model, so that reads return its live state instead
// of stored bytes. The constructor installs the hooks: a write to the base register sets the
// model's target and cooler switch, and the reads report what follows from them. The thermal model
// is held by reference and must outlive the device.
uint8_t ClampToByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

// A simple drive model: full drive (12 V) for a 100-degree difference below ambient.
constexpr double kMaximumDriveVolts = 12.0;
constexpr double kDegreesAtFullDrive = 100.0;

}  // namespace

// The host converts ambient = (0.0098 x code - 0.395) / 0.0062 and volts = 0.03 x code.
uint8_t TemperatureController8Bit::AmbientCode(double celsius) {
    // This inverts the host's formula: 25 degrees gives 56.1, sent as 56, which the host reads as
    // about 24.8.
    return ClampToByte((celsius * 0.0062 + 0.395) / 0.0098);
}

uint8_t TemperatureController8Bit::CoolerDriveCode(double volts) {
    return ClampToByte(volts / 0.03);
}

TemperatureController8Bit::TemperatureController8Bit(ThermalModel& thermal,
                                                     const Register8Scale& scale,
                                                     uint8_t baseRegister)
    : mThermal(thermal), mScale(scale) {
    const auto single = [](uint32_t code) { return Bytes{static_cast<uint8_t>(code)}; };
    SetReadHook(baseRegister,
                [this, single](const Bytes&) { return single(mScale.Encode(mThermal.Reading())); });
    SetWriteHook(baseRegister, [this](std::span<const uint8_t> written) {
        const uint32_t code = written.front();
        // Switching off returns early and so leaves the model's last target unchanged.
        if (code <= kCoolerOffCode) {
            mThermal.SetCoolerOn(false);
            return;
        }
        mThermal.SetTarget(mScale.SetPointCelsius(code));
        mThermal.SetCoolerOn(true);
    });
    SetReadHook(static_cast<uint8_t>(baseRegister + 1), [this, single](const Bytes&) {
        // A running cooler reads at least 2, so a very low target code cannot be mistaken for off.
        return single(mThermal.IsCoolerOn()
                          ? std::max<uint32_t>(mScale.Encode(mThermal.Target()), kCoolerOffCode + 1)
                          : 0);
    });
    SetReadHook(static_cast<uint8_t>(baseRegister + 2),
                [this](const Bytes&) { return Bytes{AmbientCode(mThermal.Ambient())}; });
    SetReadHook(static_cast<uint8_t>(baseRegister + 3), [this](const Bytes&) {
        // A sensor 30 degrees below ambient gives 3.6 V, code 120; one warmer than ambient gives
        // 0.
        const double below = mThermal.Ambient() - mThermal.Temperature();
        const double volts =
            mThermal.IsCoolerOn()
                ? std::clamp(below / kDegreesAtFullDrive, 0.0, 1.0) * kMaximumDriveVolts
                : 0.0;
        return Bytes{CoolerDriveCode(volts)};
    });
}

}  // namespace OrvelSim
