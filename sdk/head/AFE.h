// The analog front end of a head as the head controller drives it (register 1, registers 4 to 7
// and register 2, with their EM gain presets).
#pragma once

#include <cstdint>

// Values are register contents; a setter refuses a value beyond its register's width with 20066.
// Results are SDK result codes, 20002 on success.
class TAFE {
public:
    virtual ~TAFE() = default;

    // Loads every register with the front end's start-up value; the first failure is returned.
    virtual int32_t Initialise() = 0;
    // Register 1 (0..1023).
    virtual int32_t SetRegister1(uint16_t value) = 0;
    // Registers 4, 5, 6 and 7 (0..63), all with the same value.
    virtual int32_t SetRegisters4To7(uint16_t value) = 0;
    // Register 2 (0..255).
    virtual int32_t SetRegister2(uint16_t value) = 0;
    // The register values for EM gain on (`emGain` not 0) or off.
    virtual uint16_t GetRegister1Preset(int32_t emGain) const = 0;
    virtual uint16_t GetRegisters4To7Preset(int32_t emGain) const = 0;
    virtual uint16_t GetRegister2Preset() const = 0;

protected:
    TAFE() = default;
    TAFE(const TAFE&) = default;
    TAFE& operator=(const TAFE&) = default;
};
