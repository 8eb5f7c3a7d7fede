// TLogger: the calibration log sink the front end implements. The engine hands it whole texts,
// line ends included, one call per text.
#pragma once

#include <cstdint>

class TLogger {
public:
    virtual ~TLogger() = default;
    // Takes one zero-terminated text; returns 0.
    virtual int32_t Log(const char* text) = 0;
};
