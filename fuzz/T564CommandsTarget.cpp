// The command scripts the simulated delay generator of the USB intensified head runs, as the SDK
// writes them through the head's register window: the input is one script, run on fresh channels
// and then triggered through its frame table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/i2c/T564Channels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OrvelSim::T564Channels channels;
    channels.Run(std::string_view(reinterpret_cast<const char*>(data), size));
    for (int trigger = 0; trigger < 4; ++trigger) {
        channels.Trigger();
    }
    channels.Frame(channels.FirstFrame());
    channels.Frame(channels.LastFrame());
    return 0;
}
