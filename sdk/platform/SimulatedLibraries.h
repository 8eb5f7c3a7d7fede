// The environment variable that names the directory of the simulated hardware's libraries (the
// driver stand-in, the fake USB and GPIB libraries). Set for tests and simulated runs; when it
// is set, those libraries are looked for only there.
#pragma once

namespace OrvelPlatform {

inline constexpr const char* kSimulatedLibrariesVariable = "ORVEL_SIM_LIBS";

}  // namespace OrvelPlatform
