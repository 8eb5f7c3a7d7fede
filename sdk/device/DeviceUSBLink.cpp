// The USB camera device's link operations through the USB device facade: opening, closing and
// refreshing the USB device, its details, reset and reconnection, the packet size of the link and
// whether a USB library is loaded. Each writes one verbose trace record under its own name.
#include "device/DeviceUSB.h"

#include <string>

#include "device/CypressCombo.h"
#include "device/DeviceUSBTrace.h"

using OrvelUsb::TraceVerbose;

// The outputs are 0 unless the facade read the details: a caller that looks only at them (the
// link check compares the vendor id) then sees no camera rather than stale values.
uint32_t DeviceUSB::GetDeviceDetails(uint16_t& vendorId, uint16_t& productId, uint16_t& release,
                                     uint16_t& usbVersion) {
    uint16_t readVendorId = 0;
    uint16_t readProductId = 0;
    uint16_t readRelease = 0;
    uint16_t readUsbVersion = 0;
    const uint32_t result = CypressCombo::GetInstance().GetDeviceDetails(
        mUsbHandle, readVendorId, readProductId, readRelease, readUsbVersion);
    const bool read = result == kSuccess;
    vendorId = read ? readVendorId : 0;
    productId = read ? readProductId : 0;
    release = read ? readRelease : 0;
    usbVersion = read ? readUsbVersion : 0;
    TraceVerbose("GetDeviceDetails", [&] {
        return "Device details: " + std::to_string(mUsbHandle) + ", " +
               OrvelUsb::HexField(vendorId) + ", " + OrvelUsb::HexField(productId) + ", " +
               OrvelUsb::HexField(release) + ", " + OrvelUsb::HexField(usbVersion);
    });
    return result;
}

uint32_t DeviceUSB::Reset() {
    TraceVerbose("Reset", [&] { return "Reset USB: " + std::to_string(mUsbHandle); });
    return CypressCombo::GetInstance().ResetUSB(mUsbHandle);
}

uint32_t DeviceUSB::ReConnect() {
    TraceVerbose("ReConnect", [&] { return "Reconnecting: " + std::to_string(mUsbHandle); });
    return CypressCombo::GetInstance().ReConnectUSB(mUsbHandle);
}

void DeviceUSB::CloseUSBDevice() {
    TraceVerbose("CloseUSBDevice",
                 [&] { return "Close USB device: " + std::to_string(mUsbHandle); });
    CypressCombo::GetInstance().CloseUSBDevice(mUsbHandle);
}

// The device handle stays as it is: the device's threads read it without a lock, so only the
// back end, behind its own locks, finds the device again under the same handle.
void DeviceUSB::Refresh() {
    TraceVerbose("Refresh", [&] { return "Refresh USB device: " + std::to_string(mUsbHandle); });
    CypressCombo::GetInstance().RefreshUSB(mUsbHandle);
}

// A size the facade could not read is 0, which the head controller refuses as too slow a link.
uint32_t DeviceUSB::GetMaxPacketSize() {
    uint32_t size = 0;
    if (CypressCombo::GetInstance().GetMaxPacketSize(mUsbHandle, size) != kSuccess) {
        size = 0;
    }
    TraceVerbose("GetMaxPacketSize", [&] {
        return "Max packet size: " + std::to_string(mUsbHandle) + ", " + std::to_string(size);
    });
    return size;
}

bool DeviceUSB::usbLibraryLoaded() {
    TraceVerbose("usbLibraryLoaded",
                 [&] { return "Loading USB device: " + std::to_string(mUsbHandle); });
    return CypressCombo::GetInstance().IsLoaded();
}
