// The head controller's acquisition set-up values the acquisition set-up calls read and write:
// the images the acquisition memory holds and the controller's own copy of the trigger mode.
#pragma once

#include <cstdint>

class Micro;

// The number of images the acquisition memory holds, as the controller's last acquisition set-up
// computed it (0 before any).
int32_t ImagesInMemory(const Micro& micro);
// Keeps the low byte of `mode` as the trigger mode the controller writes exposures with.
void SetHeadTriggerMode(Micro& micro, int32_t mode);
