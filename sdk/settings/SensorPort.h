// Which output port of a four-port sensor the image is read from. Port 0 is the normal
// orientation; ports 1 and 3 mirror left to right, ports 2 and 3 top to bottom.
#pragma once

#include <cstdint>

class TSensorPort {
public:
    bool IsPort0() const { return mPort == 0; }
    bool IsPort1() const { return mPort == 1; }
    bool IsPort2() const { return mPort == 2; }
    bool IsPort3() const { return mPort == 3; }

private:
    int32_t mPort = 0;
};
