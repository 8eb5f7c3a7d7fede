// The number of images the head controller's acquisition memory holds, as the acquisition-mode
// and series-length calls read it (a signed count, as the settings keep series lengths).
#pragma once

#include <cstdint>

class Micro;

// As the controller's last acquisition set-up computed it (0 before any).
int32_t ImagesInMemory(const Micro& micro);
