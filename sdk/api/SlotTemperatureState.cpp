// The per-slot temperature values beside the temperature records, and the device-written
// temperature event word read through the device tables.
#include "api/SlotTemperatureState.h"

#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "util/ResultCodes.h"

std::array<TSlotTemperatureState, kCameraSlotCount> gSlotTemperatureState{};

uint16_t LastTemperatureNotification(std::size_t slot) {
    return OrvelDevice::LoadShared(
        OrvelDevice::Words(static_cast<uint32_t>(slot)).temperatureStatus);
}

void ClearTemperatureNotification(std::size_t slot) {
    OrvelDevice::StoreShared(OrvelDevice::Words(static_cast<uint32_t>(slot)).temperatureStatus,
                             uint16_t{0});
}

void RestartTemperatureStabilisation(std::size_t slot, Micro& micro) {
    TSlotTemperatureState& state = gSlotTemperatureState[slot];
    state.StableReadingCount = 0;
    state.TargetReached = 0;
    state.PreparedTemperatureStatus = kTemperatureNotReached;
    micro.SetTemperatureStatus(kTemperatureNotReached);
}
