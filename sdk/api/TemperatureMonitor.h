// The temperature monitor's loop and its pass: read the head, check the reading against the
// slot's tolerance band (re-sending the set point under rate control), and judge the head's
// temperature status: 20037 not reached, 20035 in the band, 20036 stable, 20040 drifted.
#pragma once

#include <cstdint>

// Loops while slot `slot` has a head controller and its stop flag is 0: waits up to 5000 ms on
// the slot's wake event, then makes one pass. Returns when the flag is set or the head
// controller is gone.
void MonitorTemperature(int32_t slot);

// One pass under the global SDK lock: nothing unless the stop flag is 0, the head controller is
// an EMCCD head and the slot is in state 1. False when the slot has no head controller (the
// loop ends then).
bool MonitorTemperaturePass(int32_t slot);

// One band check for `target`: sets the slot's band-reached flag inside the band; re-sends the
// set point under rate control inside the band, and on every (N+1)-th out-of-band check with
// N = TemperatureCheckInterval / 5. The caller holds the global SDK lock.
void CheckTemperatureBand(int32_t target, int32_t slot);
