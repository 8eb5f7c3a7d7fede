// How a head family's 8-bit temperature controller converts between degrees and its codes, and
// what it takes a set-point code to mean.
#pragma once

#include <cstdint>

#include "sim/head/TemperatureCodec.h"

namespace OrvelSim {

// The counts a head family's host writes above the sensor code of its target. The controller
// takes them off again, so the sensor settles where the host asked rather than a few counts
// colder.
struct SetPointCounts {
    int32_t above = 0;
    // 8285 sensors: at targets of -70 degrees and below the host adds trunc((T + 60) x -0.2 + 3.1)
    // counts instead.
    bool coldRule8285 = false;

    // The counts the host adds to a target that decodes to `celsius` (the host's targets are whole
    // degrees, and a decoded target lies within half a count of one).
    int32_t At(double celsius) const;
};

// How a controller's codes stand for degrees.
enum class Register8Law : uint8_t {
    // The codec, both ways.
    Linear,
    // Ysolt heads of structure version 24 on: a thermistor divider (code = 255 x 2200 R /
    // (48000 + 2200 R), R = exp(3950 (1/(273 + T) - 1/298))) both ways.
    Thermistor,
    // Tirel 285 heads of a "MONO" model: a thermistor read as 119.19544 - 30.97691 ln(code)
    // degrees, and no regulation: any set point runs the cooler flat out, down to the cooling
    // floor.
    Unregulated,
};

struct Register8Scale {
    TemperatureCodec codec;
    Register8Law law = Register8Law::Linear;
    SetPointCounts counts;

    // The nearest code of a temperature, 0..255.
    uint8_t Encode(double celsius) const;
    // The temperature of a code; codes off a thermistor's scale read -273.
    double Decode(double code) const;
    // The temperature the controller regulates at for a set-point code (-273 when it does not
    // regulate: the cooler's floor stops it).
    double SetPointCelsius(uint32_t code) const;
};

}  // namespace OrvelSim
