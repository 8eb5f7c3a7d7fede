// Camera handle values: 100, 200, 300 ... and back to 100 after the largest multiple of 100 that
// fits a signed 32-bit integer. GetCameraHandle adds the system index to each.
#pragma once

#include <cstdint>

#include "util/CriticalSection.h"

class TCameraHandleCounter {
public:
    static constexpr int32_t kHandleStep = 100;

    // Continues after `last` (0: the first value is 100).
    explicit TCameraHandleCounter(int32_t last = 0) : mLast(last) {}

    // The next handle base value; two threads never get the same one.
    int32_t Next();

private:
    OrvelUtility::TOrvelCriticalSection mLock;
    int32_t mLast;
};

// The next camera handle base value of this process.
int32_t NewCameraHandle();
