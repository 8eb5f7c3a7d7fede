// The internal entry points that prepare an intensified head's delay generator and report its
// integrate-on-chip pulse frequency range, as acquisition preparation calls them.
#pragma once

extern "C" {
// Progress callback: user pointer, percentage written so far, a text; its answer is not used.
typedef int (*OvsysProgressCallback)(void* user, int percent, const char* text);

unsigned int ovsys_PrepareQuell(OvsysProgressCallback callback, void* user, int mode);
unsigned int ovsys_GetDDGIOCFrequencyRange(double* minimum, double* maximum);
// Fits the integrate-on-chip train of the current camera to the acquisition (gate mode 5 only).
unsigned int ovsys_CheckIOCTimings();
}
