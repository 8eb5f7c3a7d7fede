// The serial port of an analog front end behind the head's control device (I2C device 112): the
// bit-reversed register frames and the cached register setters that both front ends share.
#pragma once

#include <cstdint>
#include <optional>

#include "settings/I2CInterface.h"

// The values a front end's registers take at start-up.
struct TAFEStartValues {
    uint16_t register0;
    uint16_t register1;
    uint16_t register2;
    uint16_t register3;
    uint16_t registers4To7;
};

class TAFERegisterPort {
public:
    static constexpr int32_t kSuccess = TI2CInterface::kSuccess;
    static constexpr int32_t kBadRegister = 20066;  // also a setter value beyond its register
    static constexpr int32_t kBadValue = 20067;
    static constexpr uint8_t kControlDevice = 112;
    static constexpr uint32_t kRegisterCount = 8;
    static constexpr uint32_t kValueLimit = 2048;  // values fill bits 5 to 15 of a frame
    static constexpr uint16_t kRegister1Limit = 1024;
    static constexpr uint16_t kRegisters4To7Limit = 64;
    static constexpr uint16_t kRegister2Limit = 256;

    // The 16-bit frame that loads `value` into register `reg` (both in range): the word
    // value * 32 + reg * 2 with its bit order reversed, as the front end's serial port shifts it
    // in.
    static constexpr uint16_t Frame(uint32_t reg, uint32_t value) {
        const auto word = static_cast<uint16_t>(value * 32 + reg * 2);
        uint16_t frame = 0;
        for (int bit = 0; bit < 16; ++bit) {
            if ((word >> bit) & 1) {
                frame = static_cast<uint16_t>(frame | (1u << (15 - bit)));
            }
        }
        return frame;
    }

    // `portSelector` is the control device's register that leads to this front end. The bus is
    // not owned and must outlive the port; a null bus throws TOrvelException code 100. Nothing
    // is sent.
    TAFERegisterPort(TI2CInterface* i2cInterface, uint8_t portSelector);

    // Sends one register frame: kSuccess, kBadRegister for a register of 8 or more, kBadValue for
    // a value of 2048 or more, else the bus's result.
    int32_t WriteRegister(uint32_t reg, uint32_t value);

    // Each setter refuses a value beyond its register with kBadRegister and sends nothing when
    // the register is known to hold the value already. A register whose write failed counts as
    // unknown, so the next call writes it again.
    int32_t SetRegister1(uint16_t value);
    // Writes registers 4, 5, 6 and 7 in that order and stops at the first failure.
    int32_t SetRegisters4To7(uint16_t value);
    int32_t SetRegister2(uint16_t value);

private:
    int32_t WriteRegisterRange(uint32_t first, uint32_t last, uint16_t value);
    int32_t SetCached(std::optional<uint16_t>& cache, uint16_t value, uint16_t limit,
                      uint32_t firstRegister, uint32_t lastRegister);

    TI2CInterface* mp_i2cInterface;
    uint8_t muc_portSelector;
    // What each register group holds as far as this port knows; empty until written.
    std::optional<uint16_t> mus_register1;
    std::optional<uint16_t> mus_registers4To7;
    std::optional<uint16_t> mus_register2;
};

// Loads a front end's start-up values through its own setters, stopping at and returning the
// first result other than kSuccess: register 0, register 1, register 2, register 3 and then
// registers 4 to 7.
template <typename FrontEnd>
int32_t LoadAFEStartValues(FrontEnd& frontEnd, const TAFEStartValues& values) {
    int32_t result = frontEnd.WriteRegister(0, values.register0);
    if (result != TAFERegisterPort::kSuccess) {
        return result;
    }
    result = frontEnd.SetRegister1(values.register1);
    if (result != TAFERegisterPort::kSuccess) {
        return result;
    }
    result = frontEnd.SetRegister2(values.register2);
    if (result != TAFERegisterPort::kSuccess) {
        return result;
    }
    result = frontEnd.WriteRegister(3, values.register3);
    if (result != TAFERegisterPort::kSuccess) {
        return result;
    }
    return frontEnd.SetRegisters4To7(values.registers4To7);
}
