// Which output port of a four-port sensor the image is read from. Port 0 is the normal
// orientation; ports 1 and 3 mirror left to right, ports 2 and 3 top to bottom.
#pragma once

#include <cstdint>

#include "util/OrvelException.h"

class TSensorPort {
public:
    TSensorPort() = default;
    // A port chosen on construction (the record has no setter): 0 to 3, any other value throws
    // TOrvelException code 101.
    explicit TSensorPort(int32_t port) : mPort(port) {
        if (port < 0 || port > 3) {
            throw TOrvelException("TSensorPort parameter is invalid", 101);
        }
    }

    bool IsPort0() const { return mPort == 0; }
    bool IsPort1() const { return mPort == 1; }
    bool IsPort2() const { return mPort == 2; }
    bool IsPort3() const { return mPort == 3; }

private:
    int32_t mPort = 0;
};
