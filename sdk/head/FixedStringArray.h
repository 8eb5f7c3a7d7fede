// The gate table of an intensified head's description: up to 25 gate points in eight parameter
// rows and three offsets. Readers go by GateTableValid and NumberGatePoints.
#pragma once

#include <cstdint>

struct TFixedStringArray {
    static constexpr int kParameterRows = 8;
    static constexpr int kMaxGatePoints = 25;

    bool GateTableValid = false;
    int32_t NumberGatePoints = 0;
    float GateOffset[3] = {};
    // Held in the record (not in separate buffers), so building a description cannot fail.
    float GateParams[kParameterRows][kMaxGatePoints] = {};
};
