// When a temperature reading counts as stable: the criterion of a slot's head (compare with the
// target, or with the previous reading on heads that cannot regulate) and its tolerance band.
#pragma once

#include <cstddef>
#include <cstdint>

struct TTemperatureStabilityCriterion {
    // 1: the reading is compared with the target; 0: with the slot's previous reading.
    int32_t mode = 1;
    // Degrees Celsius; a reading is in the band when the band exceeds its distance.
    float band = 2.5f;
    // 20002, or 20075 when the slot is not initialised (mode 1 and band 2.5 then).
    uint32_t result = 20002;
};

// The criterion of camera slot `slot` (0 to 7), read afresh: detector.ini's System/Debug bit 4
// narrows the band to 0.0001 at once.
TTemperatureStabilityCriterion TemperatureStabilityCriterion(std::size_t slot);

// True when `reading` lies inside `band` around `reference`; a NaN is never inside.
bool IsInTemperatureBand(float band, float reading, float reference);
