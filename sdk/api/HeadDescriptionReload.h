// Reading the current camera's head description again after it was written back to the head,
// and bringing what the SDK derives from it up to date.
#pragma once

#include <cstdint>

// Loads a new head description for the current slot and, when it loaded (or the detector.ini
// Debug key is set), re-derives the settings record, the temperature range and the head's
// registers from it and replaces the slot's capability record; a description that does not load
// changes nothing. Holds the global SDK lock throughout. Always 20002.
uint32_t ReloadHeadDescription();
