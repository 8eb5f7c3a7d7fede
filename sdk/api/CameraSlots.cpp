// The per-slot tables of the camera API and switching a slot's cooler off.
#include "api/CameraSlots.h"

#include "api/ResultCodes.h"
#include "util/CriticalSection.h"
#include "util/ProcessFrame.h"

std::array<std::unique_ptr<Micro>, kCameraSlotCount> gSlotMicro;
std::array<bool, kCameraSlotCount> gSlotCoolerOn{};
std::array<TTemperatureThreadSlot, kCameraSlotCount> gTemperatureThreads;

uint32_t CoolerOFFInSlot(int32_t slot) {
    if (slot < 0 || slot >= kCameraSlotCount || !gSlotMicro[static_cast<std::size_t>(slot)]) {
        return kResultNotInitialised;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    gSlotCoolerOn[static_cast<std::size_t>(slot)] = false;
    return kResultSuccess;
}
