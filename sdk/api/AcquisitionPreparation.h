// Acquisition preparation as the acquisition start calls it: applies the settings to the head and
// builds the readout program of the current camera.
#pragma once

extern "C" unsigned int PrepareAcquisition(void);
