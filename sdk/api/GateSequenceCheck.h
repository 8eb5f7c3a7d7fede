// The acquisition preparation's check of a USB intensified camera's gate sequence: the gate
// timing worked out (its limits left in the settings), then the gates and the pulse train held
// against it.
#pragma once

#include <cstddef>
#include <cstdint>

class TAcqData;
class TCameraCapabilities;

// For a camera of type 15 in gate mode 5: 20092 when a gate or output would start before the
// trigger; with the integrate-on-chip train driven (capability bit 18, train enabled) 20090 when
// its period is shorter than the pulse span or its pulses (from the first to the last) run past
// the exposure, a length beyond 64 bits included; no pulses is no train. Otherwise 20002.
// `slot` names the camera whose calibration tables convert optical gate widths.
uint32_t CheckGateSequence(TAcqData& settings, const TCameraCapabilities* capabilities,
                           std::size_t slot);
