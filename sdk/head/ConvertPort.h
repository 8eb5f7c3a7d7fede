// Port converters rewrite the settings' readout geometry to that of one port of a multi-port
// sensor while they live. Here: their common interface and the record they work on.
#pragma once

#include <cstdint>

#include "head/PortMode.h"
#include "settings/SensorPort.h"
#include "settings/TrackArea.h"

// Snapshot of the settings' regions and port selection, taken when a converter is created.
struct TConvertPortData {
    int32_t numberOfSubImages = 0;
    TSubImageArea* subImages = nullptr;  // the settings' own regions, edited in place
    TPortMode portMode;
    TSensorPort sensorPort;
};

class IConvertPort {
public:
    virtual ~IConvertPort() = default;
};
