// Port converters rewrite the settings' readout geometry to that of one port of a multi-port
// sensor while they live. Here: their common interface, the record they work on and the
// converter of each port mode, as the settings record creates them.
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

// What every converter works over: the snapshot and the settings' detector-size fields, which
// the settings record outlives the converter to keep valid.
class TConvertPortBase : public IConvertPort {
public:
    TConvertPortBase(const TConvertPortData& context, int32_t* detectorWidth,
                     int32_t* detectorHeight)
        : mContext(context), mDetectorWidth(detectorWidth), mDetectorHeight(detectorHeight) {}

protected:
    TConvertPortData mContext;
    int32_t* mDetectorWidth;
    int32_t* mDetectorHeight;
};

// Port mode 0: one port.
class TConvertSinglePort : public TConvertPortBase {
public:
    using TConvertPortBase::TConvertPortBase;
};

// Port mode 1: all four ports.
class TConvertAllPorts : public TConvertPortBase {
public:
    using TConvertPortBase::TConvertPortBase;
};

// Port mode 2: two ports.
class TConvertDualPort : public TConvertPortBase {
public:
    using TConvertPortBase::TConvertPortBase;
};
