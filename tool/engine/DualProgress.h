// TDualProgress: the two-level progress reporter the front end implements; the engine reports the
// main and sub-level percent of its task and the time left.
#pragma once

#include <cstdint>

class TDualProgress {
public:
    virtual ~TDualProgress() = default;
    // Both levels at once; returns 0.
    virtual int32_t SetProgress(uint32_t mainPercent, uint32_t subPercent) = 0;
    virtual int32_t SetMainProgress(uint32_t percent) = 0;
    virtual int32_t SetSubProgress(uint32_t percent) = 0;
    // Estimated time left of the current task in whole seconds.
    virtual int32_t SetTimeLeft(uint32_t seconds) = 0;
};
