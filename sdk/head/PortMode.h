// Which ports of a four-port sensor are read out together: one, all four, or two.
#pragma once

#include <cstdint>

class TPortMode {
public:
    TPortMode() = default;
    // 0 single port, 1 all ports, 2 dual port; other values name no mode.
    explicit TPortMode(int32_t portMode) : mode(portMode) {}

    bool IsSinglePort() const { return mode == 0; }
    bool IsAllPorts() const { return mode == 1; }
    bool IsDualPort() const { return mode == 2; }

private:
    int32_t mode = 0;
};
