// Counting the camera systems through the USB camera enumerator and the controller-card driver.
#include "api/CameraSystems.h"

#include <atomic>

#include "device/PCIDeviceCounter.h"
#include "device/USBCameraEnumerator.h"

namespace {

// Counts the controller cards and USB cameras on request and keeps the results in process-wide
// atomics, which the getters read without touching the hardware again. A full count raises the
// counted flag last, so a thread that sees it true finds counts already stored.
std::atomic<uint32_t> gUSBSystems{0};
std::atomic<uint32_t> gPCISystems{0};
std::atomic<uint32_t> gAllSystems{0};
std::atomic<bool> gSystemsCounted{false};

uint32_t CountPCIControllerCards() {
    return PCIDeviceCounter::GetInstance().CountDevices();
}

}  // namespace

void EnumerateCameraSystems() {
    const uint32_t pci = CountPCIControllerCards();
    const uint32_t usb = TUSBCameraEnumerator::GetInstance().GetNumberOfCameras();
    gPCISystems.store(pci);
    gUSBSystems.store(usb);
    gAllSystems.store(pci + usb);
    gSystemsCounted.store(true);
}

void StoreNumberOfUSBSystems(uint32_t count) {
    gUSBSystems.store(count);
    // With one card stored, a USB count of 3 makes the total 4; the counted flag is left as it
    // was.
    gAllSystems.store(gPCISystems.load() + count);
}

uint32_t GetNumberOfUSBSystems() {
    return gUSBSystems.load();
}

uint32_t GetNumberOfPCISystems() {
    return gPCISystems.load();
}

uint32_t GetNumberOfCameraSystems() {
    return gAllSystems.load();
}

bool AreCameraSystemsCounted() {
    return gSystemsCounted.load();
}
