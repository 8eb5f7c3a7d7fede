// The detector.ini of an EMCCD head that describes itself: what Initialize reads besides the head,
// the EM register's size as the utility's detector.ini gives it (the key also gives the settings
// record its EM flag). Tests and benchmarks that start such a camera write it.
#pragma once

namespace OrvelTest {

inline constexpr const char* kEmccdDetectorIni =
    "[System]\nOperation=4\nHead=EMCCD\n[EMCCD]\nEMCCDRegisterSize=536\n";

}  // namespace OrvelTest
