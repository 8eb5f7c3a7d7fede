// Where the simulated hardware's libraries (the driver stand-in, the fake USB and GPIB libraries)
// are bound from. ORVEL_SIM_LIBS names their folder; without it, a process that asks for a
// simulation (ORVEL_SIMULATION) takes the ones installed beside the SDK's own library. When either
// is chosen, those libraries are looked for only there. A choice that cannot give any simulated
// camera is said on stderr, as the program would otherwise only see "no cameras".
#pragma once

#include <array>
#include <optional>
#include <string>

namespace OrvelPlatform {

inline constexpr const char* kSimulatedLibrariesVariable = "ORVEL_SIM_LIBS";
inline constexpr const char* kSimulationVariable = "ORVEL_SIMULATION";
// The installed libraries' folder, from the folder of the binary that holds the SDK: its library
// in <prefix>/lib, or a program under <prefix>/libexec/orvel that links the SDK in (brixel).
inline constexpr std::array<const char*, 2> kInstalledSimulatedLibraries{"orvel/sim",
                                                                         "../../lib/orvel/sim"};

struct TSimulatedLibrariesChoice {
    std::optional<std::string> directory;  // none: the system's own libraries
    std::string problem;                   // why no simulated camera can come; empty when fine
};

// The choice for the two variables' values (null or empty: unset) and the folder of the SDK's
// library.
TSimulatedLibrariesChoice ChooseSimulatedLibraries(const char* simulatedLibraries,
                                                   const char* simulation,
                                                   const std::string& sdkFolder);

// The choice for the process's environment as it is now. Its problem is told the user
// (OrvelUtility::TellUser: one line on stderr and a log record).
std::optional<std::string> SimulatedLibrariesDirectory();

}  // namespace OrvelPlatform
