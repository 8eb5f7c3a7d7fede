// Cooling-rate control settings of a head; the field names are the head INI keys that fill them.
#pragma once

#include <cstdint>

struct TTemperatureRateControl {
    bool TempRateControlEnable = false;
    uint32_t TemperatureRate = 3;
    int32_t TemperatureShutdown = 10;
    uint32_t TemperatureCheckInterval = 60;
};
