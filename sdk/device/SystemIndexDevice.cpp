// The numbering of the camera systems: USB cameras first, then the controller cards.
#include "device/SystemIndexDevice.h"

#include <vector>

TCameraDevice DeviceOfSystemIndex(uint32_t system, std::span<const TUSBCamera> usbCameras) {
    if (system < usbCameras.size()) {
        return TCameraDevice::USB(usbCameras[system].key);
    }
    return TCameraDevice::PCI(system - static_cast<uint32_t>(usbCameras.size()));
}

TCameraDevice DeviceOfSystemIndex(uint32_t system) {
    const std::vector<TUSBCamera> cameras = TUSBCameraEnumerator::GetInstance().ListCameras();
    return DeviceOfSystemIndex(system, cameras);
}
