// Counting the driver devices of the PCI controller cards.
#include "device/PCIDeviceCounter.h"

// Counts driver devices by opening their numbers upward from 1 through one shared door until a
// number is not found.
PCIDeviceCounter& PCIDeviceCounter::GetInstance() {
    static PCIDeviceCounter counter(OrvelPlatform::TKernelDriverDoor::Instance());
    return counter;
}

uint32_t PCIDeviceCounter::CountDevices() const {
    for (uint32_t number = 1; number <= kMaximumDevices; ++number) {
        const OrvelPlatform::TDriverOpenResult opened = mDoor.Open(number);
        if (opened.status == OrvelPlatform::TDriverOpenStatus::FileNotFound) {
            // The numbers below this one were all found: when 3 is the first missing, the count is
            // 2.
            return number - 1;
        }
        if (opened.status == OrvelPlatform::TDriverOpenStatus::Opened) {
            mDoor.Close(opened.handle);
        }
    }
    return kMaximumDevices;
}
