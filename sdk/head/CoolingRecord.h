// A camera's cooling record: the settable temperature range, the target and the scale that set
// points are encoded on for the mailbox commands. The API layer keeps one per camera slot; the
// head controller fills it from the head description at initialisation.
#pragma once

#include <cstdint>

// Degrees Celsius throughout.
struct TCoolingRecord {
    int32_t coolerOn = 0;
    int32_t maximum = 0;
    int32_t minimum = 0;
    int32_t target = 0;
    int32_t scaleMaximum = 0;
    int32_t scaleMinimum = 0;
};
