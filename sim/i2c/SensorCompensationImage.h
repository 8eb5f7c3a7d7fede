// The contents of a Kolm-XL head's sensor compensation EEPROM, built from the description's
// temperature points and block count, with words that name their own place in the table so
// tests can tell every block apart.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/config/FaultSwitches.h"
#include "sim/config/SimulationDescription.h"
#include "sim/i2c/EepromMemory.h"

namespace OrvelSim {

class SensorCompensationImage {
public:
    static constexpr uint16_t kFormat = 2;
    static constexpr uint16_t kVersion = 1;
    static constexpr uint8_t kEndOfTemperatures = 127;
    static constexpr size_t kTemperatureBytes = 10;
    static constexpr size_t kWordsOffset = 15;
    static constexpr size_t kCombinations = 72;  // 2 amplifiers x 3 variants x 3 gains x 4 speeds
    static constexpr size_t kWordsPerBlock = 8;

    // Word `word` of the block of temperature point `point` and setting (amplifier, variant,
    // gain, speed), as 0xPPAVGSWW: the point in the top byte, one hex digit each for amplifier,
    // variant, gain and speed, and the word's index in its block in the low byte.
    static uint32_t Word(uint32_t point, uint32_t amplifier, uint32_t variant, uint32_t gain,
                         uint32_t speed, uint32_t word);

    // Header (format 2, version 1, block count), the temperature points closed by 127 when
    // fewer than ten, then T x 72 x 8 x B words, least significant byte first.
    static std::vector<uint8_t> Build(const SensorCompensationParameters& parameters);

    // An EEPROM holding the image (at least 256 bytes; blank beyond it).
    static std::shared_ptr<EepromMemory> MakeMemory(const SensorCompensationParameters& parameters,
                                                    const FaultSwitches& faults);
};

}  // namespace OrvelSim
