// The analog front end of Tirel 285 heads: its start-up values and the register presets that the
// EM gain writer switches between EM gain on and off.
#pragma once

#include <cstdint>

#include "head/AFE.h"
#include "head/AFERegisterPort.h"
#include "settings/I2CInterface.h"

class AFETirel285 : public TAFE {
public:
    static constexpr uint8_t kPortSelector = 200;
    static constexpr TAFEStartValues kStartValues{
        .register0 = 128, .register1 = 124, .register2 = 125, .register3 = 8, .registers4To7 = 31};

    // The head bus is not owned and must outlive the front end; null throws TOrvelException
    // code 100. Nothing is sent.
    explicit AFETirel285(TI2CInterface* i2cInterface);

    // 20002, 20066 for a register of 8 or more, 20067 for a value of 2048 or more, else the
    // bus's result.
    int32_t WriteRegister(uint32_t reg, uint32_t value);

    // The start-up values, through this object's own setters.
    int32_t Initialise() override;
    int32_t SetRegister1(uint16_t value) override;
    int32_t SetRegisters4To7(uint16_t value) override;
    int32_t SetRegister2(uint16_t value) override;
    // 77 with EM gain, 124 without.
    uint16_t GetRegister1Preset(int32_t emGain) const override;
    // 58 with EM gain, 31 without.
    uint16_t GetRegisters4To7Preset(int32_t emGain) const override;
    // Always 125.
    uint16_t GetRegister2Preset() const override;

private:
    TAFERegisterPort mPort;
};
