// Cooling-rate control settings of a head; the field names are the head INI keys that fill them.
#pragma once

#include <algorithm>
#include <cstdint>

struct TTemperatureRateControl {
    static constexpr uint32_t kMinimumRate = 1;
    static constexpr uint32_t kMaximumRate = 40;
    static constexpr int32_t kMinimumShutdown = -100;
    static constexpr int32_t kMaximumShutdown = 100;
    static constexpr uint32_t kMinimumCheckInterval = 5;    // seconds
    static constexpr uint32_t kMaximumCheckInterval = 300;  // seconds

    // Brings the three values into the head's ranges (rate 1 to 40, shutdown -100 to 100,
    // check interval 5 to 300) before the head is told; never refuses and never touches the
    // enable flag. The counts are unsigned, so a negative rate or interval counts as large.
    // Returns 0.
    int32_t Check() {
        TemperatureRate = std::clamp(TemperatureRate, kMinimumRate, kMaximumRate);
        TemperatureShutdown = std::clamp(TemperatureShutdown, kMinimumShutdown, kMaximumShutdown);
        TemperatureCheckInterval =
            std::clamp(TemperatureCheckInterval, kMinimumCheckInterval, kMaximumCheckInterval);
        return 0;
    }
    // The name the settings derivation calls it by.
    int32_t Clamp() { return Check(); }

    bool TempRateControlEnable = false;
    uint32_t TemperatureRate = 3;
    int32_t TemperatureShutdown = 10;
    uint32_t TemperatureCheckInterval = 60;
};
