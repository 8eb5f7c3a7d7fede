// The temperature record of one camera slot: the cooler state, the set points detector.ini and
// the head allow, the target, and the head's own set-point scale. The API keeps one per slot;
// detector.ini's cooling entry and the head controller's range set-up fill it.
#pragma once

#include <cstdint>

// Degrees Celsius throughout.
struct TTemperatureRecord {
    int32_t miCoolerOn = 0;
    // Highest and lowest target accepted (inclusive).
    int32_t miMaxTemperature = 0;
    int32_t miMinTemperature = 0;
    // The last target accepted; kept while the cooler is off.
    int32_t miTargetTemperature = 0;
    // Upper and lower ends of the head's set-point scale.
    int32_t miHeadMaxTemperature = 0;
    int32_t miHeadMinTemperature = 0;
};
