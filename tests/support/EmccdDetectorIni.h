// The detector.ini of an EMCCD head that describes itself: what Initialize reads besides the head,
// the EM register's size as the utility's detector.ini gives it (the key also gives the settings
// record its EM flag). Tests and benchmarks that start such a camera write it.
#pragma once

#include <string>
#include <string_view>

namespace OrvelTest {

inline constexpr const char* kEmccdDetectorIni =
    "[System]\nOperation=4\nHead=EMCCD\n[EMCCD]\nEMCCDRegisterSize=536\n";

// kEmccdDetectorIni followed by `more` (keys of its last section, or further sections).
inline std::string EmccdDetectorIniWith(std::string_view more) {
    std::string ini(kEmccdDetectorIni);
    ini.append(more);
    return ini;
}

}  // namespace OrvelTest
