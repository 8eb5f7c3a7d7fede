// The per-slot values the cooling calls and the temperature monitor share beside each slot's
// temperature record: stabilisation counting, the status acquisition preparation last saw, the
// monitor's readings and re-send counter, and the temperature event the device last reported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/CameraSlots.h"

// Read and written under the global SDK lock only.
struct TSlotTemperatureState {
    // Consecutive readings inside the band, counted by the temperature monitor.
    int32_t StableReadingCount = 0;
    // Set by the monitor when a reading first lies inside the band.
    uint8_t TargetReached = 0;
    // The head's temperature status as acquisition preparation last saw it.
    int32_t PreparedTemperatureStatus = 20037;
    // The reading of the monitor's previous pass (the reference of the mode-0 criterion).
    float PreviousReading = -999.0f;
    // The monitor's reading of its current pass.
    float LastReading = -999.0f;
    // Out-of-band checks since the set point was last sent by the monitor.
    uint32_t OutOfBandCount = 0;
};

extern std::array<TSlotTemperatureState, kCameraSlotCount> gSlotTemperatureState;

// The last temperature event code (20034 to 20040) the slot's device reported; 0 when none is
// pending. The device layer writes it from its own threads.
uint16_t LastTemperatureNotification(std::size_t slot);
void ClearTemperatureNotification(std::size_t slot);

// A new target or a cooler switched on: stabilisation is judged afresh (status 20037).
void RestartTemperatureStabilisation(std::size_t slot, Micro& micro);
