// The head's own image processing as its main controller (device 112) holds it after the host
// programmed it: the count-conversion registers 110 and 113 to 115 and the noise-filter
// registers 187, 240, 111, 112 and 116, read back and decoded.
#pragma once

#include <cstdint>

#include "sim/i2c/RegisterMapDevice.h"

namespace OrvelSim {

struct HeadCountConversion {
    uint8_t control = 0;             // register 110
    int32_t mode = 0;                // 0 none, 1 electrons, 2 photons (from the control byte)
    bool wideOutput = false;         // bit 7: the conversion factor exceeds 1
    float sensitivity = 0.0f;        // register 113, float little-endian
    uint16_t gain = 0;               // register 114, low byte first
    float quantumEfficiency = 0.0f;  // register 115, float little-endian
};

struct HeadNoiseFilter {
    uint8_t enable = 0;               // register 187: 1 on, 2 off, 0 never written
    uint8_t mode = 0;                 // register 240
    uint8_t medianThreshold = 0;      // register 112
    uint8_t levelAboveThreshold = 0;  // register 111
    uint8_t otherThreshold = 0;       // register 116

    bool IsOn() const { return enable == 1; }
    // The threshold the head uses in its current mode.
    uint8_t Threshold() const;
};

class HeadProcessingRegisters {
public:
    static constexpr uint8_t kConversionControl = 110;
    static constexpr uint8_t kSensitivity = 113;
    static constexpr uint8_t kGain = 114;
    static constexpr uint8_t kQuantumEfficiency = 115;
    static constexpr uint8_t kFilterEnable = 187;
    static constexpr uint8_t kFilterMode = 240;
    static constexpr uint8_t kMedianThreshold = 112;
    static constexpr uint8_t kLevelAboveThreshold = 111;
    static constexpr uint8_t kOtherThreshold = 116;

    // The controller must outlive the view.
    explicit HeadProcessingRegisters(const RegisterMapDevice& controller)
        : mController(controller) {}

    HeadCountConversion CountConversion() const;
    HeadNoiseFilter NoiseFilter() const;

private:
    float FloatRegister(uint8_t reg) const;

    const RegisterMapDevice& mController;
};

}  // namespace OrvelSim
