// Which ports of a four-port sensor are read out together: one, all four, or two.
#pragma once

#include <cstdint>

class TPortMode {
public:
    bool IsSinglePort() const { return mode == 0; }
    bool IsAllPorts() const { return mode == 1; }
    bool IsDualPort() const { return mode == 2; }

private:
    int32_t mode = 0;
};
