// The temperature limits of one camera slot: what detector.ini's cooling entry allows as set
// points and what the head itself may reach, with the cooler state and the target.
#pragma once

#include <cstdint>

struct TSlotTemperatureRecord {
    int32_t mCoolerState = 0;
    int32_t mSetPointMaximum = 0;
    int32_t mSetPointMinimum = 0;
    int32_t mTargetTemperature = 0;
    int32_t mHeadMaximum = 0;
    int32_t mHeadMinimum = 0;
};
