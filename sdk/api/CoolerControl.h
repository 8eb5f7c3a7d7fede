// The internal cooler calls of initialisation: taking over a cooler that already runs, and the
// fan thermostats of USB Quell heads. Neither writes log records of its own.
#pragma once

#include <cstdint>
#include <span>

// When the head's cooler already runs, adopts its target (rounded half away from zero; only a
// finite one), switches the cooler on in the record and, on a camera that cannot set its
// temperature, keeps the cooler running at shut-down. Gives up silently on any failure.
void RestoreCoolerState();

// Fan mode 0 to 2 on a USB Quell head: six thermostat writes (any other mode or head: none).
void ApplyFanMode(int32_t fanMode);

// Bytes 1 and 2 of a thermostat write: the threshold shifted left by 7, high byte first.
void PackFanThreshold(uint8_t threshold, std::span<uint8_t, 3> block);
