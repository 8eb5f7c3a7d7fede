// What the USB camera enumerator takes from the USB back ends: the devices attached to the active
// back end, each with its ids, its key and USB port number, listed without opening them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/UsbDeviceKey.h"

struct TAttachedUSBDevice {
    uint16_t mVendorId = 0;
    // None when the back end could not read the device's product id.
    std::optional<uint16_t> mProductId;
    int32_t mPortNumber = -1;
    // Where the back end finds it (UsbDeviceKey.h).
    OrvelUsb::TUsbDeviceKey mKey;
};

class IUSBDeviceSource {
public:
    virtual ~IUSBDeviceSource() = default;
    // The attached devices in the back end's device-index order; empty when no back end is loaded.
    virtual std::vector<TAttachedUSBDevice> ListAttachedDevices() const = 0;
    // True when a device's key stays with it on its port (CypressBackEnd.h).
    virtual bool KeysStayWithDevices() const { return false; }
};

// The source of the process's USB back ends; it reports no devices while no back end is loaded.
std::shared_ptr<const IUSBDeviceSource> CreateDefaultUSBDeviceSource();
