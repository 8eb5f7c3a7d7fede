// Acquisition preparation as the acquisition start calls it: applies the settings to the head and
// builds the readout program of the current camera.
#pragma once

#include <cstdint>

#include "settings/AcqData.h"

extern "C" unsigned int PrepareAcquisition(void);

// The acquisition mode the preparation runs the settings in: a Vexa head reads frame-transfer
// modes in full vertical binning as their plain modes.
uint8_t AcquisitionModeRun(const TAcqData& s);
