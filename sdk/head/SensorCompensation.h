// The sensor compensation table of Kolm-XL heads, kept in a head EEPROM. Minimal form: the
// compensation code brings the table.
#pragma once

#include <cstdint>

class TI2CInterface;

class TSensorCompensation {
public:
    TSensorCompensation(TI2CInterface* /*i2c*/, uint8_t /*deviceAddress*/) {}
    virtual ~TSensorCompensation() = default;
};
