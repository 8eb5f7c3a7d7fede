// The count of the PCI controller cards' driver devices that the camera enumeration uses.
#pragma once

#include <cstdint>

#include "platform/KernelDriverDoor.h"

class PCIDeviceCounter {
public:
    static constexpr uint32_t kMaximumDevices = 8;

    // The process-wide counter over the process's kernel-driver door.
    static PCIDeviceCounter& GetInstance();

    explicit PCIDeviceCounter(const OrvelPlatform::TKernelDriverDoor& door) : mDoor(door) {}

    // Opens driver devices 1 to 8 in turn: the first that does not exist ends the count; one that
    // exists but cannot be opened (another process holds it) still counts; an opened one is
    // closed at once.
    uint32_t CountDevices() const;

private:
    const OrvelPlatform::TKernelDriverDoor& mDoor;
};
