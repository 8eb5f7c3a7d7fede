// Where each page of a head's structure lies in the byte image of the USB medium: the page kinds
// and the list the load and the write side both walk, so they agree on every position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class THeadPageKind : uint8_t {
    Identity,
    Description,
    GainTable,  // index: pre-amp gain 0-2
    HROffset,
    SpeedRegisters,
    Intensifier,
    AFE,
    SensorVoltage,
    CDS,
    FrontEndGain,
    Gater,
    GatePoint,
    CameraConfig,
    XCDS,
    XPAGOffset,
    AnaloguePreAmp,
    Sensitivity,
    DynamicOffset,
    R2HV,
    TimingChipRegister,
    TimingChipShorten,
    ClockConfig,
    PotsVoltages,
    HighCapacityPAG,
};

// One page (or the first page of a longer block) of the USB image.
struct THeadPagePlace {
    THeadPageKind kind = THeadPageKind::Identity;
    std::size_t offset = 0;  // first byte in the image
    // Pre-amp gain of a gain table page; amplifier of a speed-register page once the page walk
    // (SpeedRegisterPageWalk.h) has given it one, the map itself leaving it 0.
    int32_t index = 0;

    bool operator==(const THeadPagePlace&) const = default;
};

// The pages of one head's image in the order they are read and written.
using THeadPageMap = std::vector<THeadPagePlace>;
