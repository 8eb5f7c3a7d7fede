// How many entries the simulated machine's records of the traffic it serves keep (the USB bus's
// transfers, each I2C bus's transfers, the program sections a head was sent and the sequencer
// lines it latched). The records are for the tests that read them back; a program that reads
// none and runs for long, such as a host that loads the SDK again and again, can switch them off
// with ORVEL_SIM_TRAFFIC_LOG=0, so that the machine's memory does not grow with the traffic until
// the records are full.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace OrvelSim {

inline constexpr const char* kTrafficLogVariable = "ORVEL_SIM_TRAFFIC_LOG";

// `usual`, or 0 when the records are switched off.
inline std::size_t TrafficLogCapacity(std::size_t usual) {
    const char* const setting = std::getenv(kTrafficLogVariable);
    return setting != nullptr && std::strcmp(setting, "0") == 0 ? 0 : usual;
}

}  // namespace OrvelSim
