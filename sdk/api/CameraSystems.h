// The count of camera systems of this process: PCI controller cards and attached USB cameras.
// USB cameras take the lower system indices, so the USB count is the first PCI system index.
#pragma once

#include <cstdint>

// Counts the PCI controller cards and the attached USB cameras afresh, stores both counts and
// their sum and marks the systems as counted.
void EnumerateCameraSystems();

// Stores a fresh USB camera count and recomputes the total (the PCI count stays).
void StoreNumberOfUSBSystems(uint32_t count);

// The stored counts (0 until counted).
uint32_t GetNumberOfUSBSystems();
uint32_t GetNumberOfPCISystems();
uint32_t GetNumberOfCameraSystems();
bool AreCameraSystemsCounted();
