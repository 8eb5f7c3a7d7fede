// Acquisition preparation as the acquisition start calls it: applies the settings to the head and
// builds the readout program of the current camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "settings/AcqData.h"

class TCameraCapabilities;

extern "C" unsigned int PrepareAcquisition(void);

// The acquisition mode the preparation runs the settings in: a Vexa head reads frame-transfer
// modes in full vertical binning as their plain modes.
uint8_t AcquisitionModeAsRun(const TAcqData& s);

// Makes `s` the settings the preparation runs: the acquisition mode it runs them in and, on a USB
// intensified camera, the gate sequence fitted to them (CheckGateSequence: exposure, gate and
// output times, the train's trigger source). The preparation's checks apply it to the slot's
// record, which the acquisition runs; SettingsAsRun to a copy. The gate check's result.
uint32_t ApplySettingsAsRun(TAcqData& s, const TCameraCapabilities* capabilities, std::size_t slot);

// A copy of `s` made the settings the preparation runs (ApplySettingsAsRun), for a calculation of
// what the camera will do that leaves every setting of `s` as it was set.
std::unique_ptr<TAcqData> SettingsAsRun(const TAcqData& s, const TCameraCapabilities* capabilities,
                                        std::size_t slot);
