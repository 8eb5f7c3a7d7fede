// The analog front end of Ovida heads: the same register operations as the Tirel 285 front end,
// on a port of its own and with start-up values of its own, without presets.
#pragma once

#include <cstdint>

#include "head/AFERegisterPort.h"
#include "settings/I2CInterface.h"

class AFEOvida {
public:
    static constexpr uint8_t kPortSelector = 210;
    static constexpr TAFEStartValues kStartValues{
        .register0 = 128, .register1 = 77, .register2 = 255, .register3 = 0, .registers4To7 = 31};

    // The head bus is not owned and must outlive the front end; null throws TOrvelException
    // code 100. Nothing is sent.
    explicit AFEOvida(TI2CInterface* i2cInterface);

    // 20002, 20066 for a register of 8 or more, 20067 for a value of 2048 or more, else the
    // bus's result.
    int32_t WriteRegister(uint32_t reg, uint32_t value);

    // Loads the start-up values; the first failure is returned.
    int32_t Initialise();
    // Register 1 (0..1023), registers 4 to 7 (0..63), register 2 (0..255): 20066 beyond the
    // register, nothing sent when the register holds the value already.
    int32_t SetRegister1(uint16_t value);
    int32_t SetRegisters4To7(uint16_t value);
    int32_t SetRegister2(uint16_t value);

private:
    TAFERegisterPort mPort;
};
