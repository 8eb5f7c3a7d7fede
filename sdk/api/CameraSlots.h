// The per-slot tables of the camera API that the process frame's teardown walks: each slot's head
// controller, whether its cooler is on, and its temperature monitor with stop flag and wake event.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "api/TemperatureThread.h"
#include "head/Micro.h"
#include "util/Event.h"

inline constexpr int32_t kCameraSlotCount = 8;

// Head controller of each slot; null for a slot without a camera.
extern std::array<std::unique_ptr<Micro>, kCameraSlotCount> gSlotMicro;

// True while the slot's cooler is switched on (written under the global SDK lock).
extern std::array<bool, kCameraSlotCount> gSlotCoolerOn;

// The temperature monitor of a slot. Its loop runs while the stop flag is 0 and waits on the
// wake event (up to 5000 ms) between readings.
struct TTemperatureThreadSlot {
    std::unique_ptr<TTemperatureThread> mThread;
    std::atomic<int32_t> mStopFlag{0};
    OrvelUtility::TOrvelEvent mWakeEvent{false, false};
};

extern std::array<TTemperatureThreadSlot, kCameraSlotCount> gTemperatureThreads;

// Switches off the cooler of the camera in `slot` as CoolerOFF does for the current camera: when
// the cooler is on it is recorded as off under the global SDK lock. 20075 for a slot without a
// head controller (or outside 0..7), else 20002.
uint32_t CoolerOFFInSlot(int32_t slot);
