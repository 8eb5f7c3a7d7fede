// Test support: the API's slot tables taken down the way ShutDown takes a slot down, for every
// fixture that fills them.
#pragma once

#include <cstddef>
#include <memory>

#include "api/CameraSlots.h"
#include "api/SlotCameras.h"
#include "pattern/PatternGenerator.h"

namespace OrvelTest {

// Empties the API's slot tables, unbinds every slot from its camera and makes slot 0 current. As
// ShutDown does, each slot's temperature thread is stopped and joined first: it reads the slot's
// head controller.
inline void ClearApiSlotTables() {
    for (std::size_t slot = 0; slot < kCameraSlotCount; ++slot) {
        StopTemperatureMonitor(slot);
        gTemperatureThreads[slot].mStopFlag.store(0);
        gTemperatureThreads[slot].mWakeEvent.Reset();
        // The information object's head data refers to the slot's head controller and settings.
        gSlotCameraInformation[slot].reset();
        gSlotIntensifierRecord[slot].reset();
        gSlotIntensifierAccessor[slot].reset();
        gSlotCameraEntryList[slot].reset();
        gSlotCameraI2c[slot].reset();
        // The head controller's device threads read the slot's capabilities until it is gone.
        gSlotMicro[slot].reset();
        gSlotCapabilities[slot].reset();
        gSlotPreAmpGainMap[slot].reset();
        gSlotDDGControl[slot].reset();
        gSlotCriticalSection[slot].reset();
        gSlotAcqData[slot].reset();
        gSlotPatternGenerator[slot] = std::make_unique<TPatternGenerator>();
        gSlotState[slot].store(TSlotState::none);
        gSlotTemperature[slot] = {};
        gSlotSettingsChanged[slot].store(0);
    }
    gCurrentSlot.store(0);
    ForgetSlotCameras();
}

}  // namespace OrvelTest
